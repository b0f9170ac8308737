// The picture objects of the object stream: the background bitmap, the metafile and the
// splash picture, each received into a temporary "ZT-" file in the system's temporary folder
// and shown on the screen windows when complete. The file is made new once and used through
// its handle only; it is overwritten with 0xBC before it goes, on every path, and the system
// deletes it when it is closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/objects/object_handler.h"

namespace zentrel {

// The file is wiped and closed as soon as the picture is loaded (the metafile is kept in
// memory). A temporary folder the system cannot name is an error.
void begin_picture_object(const picture_object& picture);
void write_picture_object(const std::uint8_t* data, std::size_t length);
// Shows the picture; the screen windows it makes take title as their text.
void finish_picture_object(const wchar_t* title);

// Overwrites the file of a picture still being received (an error, a cancel) with 0xBC, keeping
// it open; before anything is shown at the end of a run. Never raises.
void wipe_picture_files();
// At the end of a run: wipes and closes (so deletes) the file of a picture still being
// received and releases the shown metafile. Never raises.
void release_picture_files();

}  // namespace zentrel
