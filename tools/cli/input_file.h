// The files pack reads, each through one handle: opened once, checked through that handle to
// be a plain file, and read through it. Nothing is opened again by name after the check, so
// a pipe, a device or a link put in a file's place after the scan is refused, never read:
// reading a pipe could wait for ever, a device like /dev/zero never ends.
//
// A file of the source tree also carries the identity (device and inode) the scan saw; the
// file opened must be that very file, so whatever replaced a folder on the way to it after
// the scan cannot lead the read elsewhere. One handle is open per file being read: the
// descriptors stay bounded by the workers that read, whatever the size of the tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "tools/builder/parcel_builder.h"

namespace zentrel::cli {

struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const file_identity& other) const { return device == other.device && inode == other.inode; }
};

struct input_file {
    std::filesystem::path shown;   // the name in messages
    std::filesystem::path opened;  // the name opened (for a link, the path it resolves to)
    // A symbolic link at `opened` is followed (a file the user named) or refused (a file of
    // the source tree, whose links were resolved by the scan).
    bool follow_link = false;
    std::optional<file_identity> expected;  // the file the scan saw
};

// Reads the file once, in pieces, through one handle. Throws builder_error naming the file
// when it cannot be opened or read, is not a plain file, is not the file the scan saw, or
// changed (size or last write time) while it was read.
content_reader input_file_content(const input_file& file);

}  // namespace zentrel::cli
