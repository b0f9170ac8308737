// The picture objects of the object stream: the colour background, and the background bitmap,
// metafile and splash pictures, each received into a temporary "ZT-" file in the system's
// temporary folder and shown when complete.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/objects/object_stream.h"

namespace zentrel {

// Stores the colours and the gradient kind and shows the background (an unknown kind is
// reported when it is painted).
void show_colour_object(std::uint32_t first, std::uint32_t second, std::uint32_t gradient);

// Bitmaps go to a file that the system deletes on close and that is wiped as soon as the
// picture is loaded; the metafile's file is kept until the metafile is released.
void begin_picture_object(const picture_object& picture);
void write_picture_object(const std::uint8_t* data, std::size_t length);
void finish_picture_object();

// Before the process ends early (an error, or Cancel of a comment): removes a metafile file
// still being received and releases the shown metafile, wiping and deleting its file. Never
// raises; bitmap files go with the process, as the system deletes them on close.
void release_picture_files();

}  // namespace zentrel
