// The picture objects of the object stream: the background bitmap, the metafile and the
// splash picture, each received into a temporary "ZT-" file in the system's temporary folder
// and shown on the screen windows when complete.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/objects/object_handler.h"

namespace zentrel {

// Bitmaps go to a file that the system deletes on close and that is wiped as soon as the
// picture is loaded; the metafile's file is kept until the metafile is released.
void begin_picture_object(const picture_object& picture);
void write_picture_object(const std::uint8_t* data, std::size_t length);
// Shows the picture; the screen windows it makes take title as their text.
void finish_picture_object(const wchar_t* title);

// Before the process ends early (an error, or Cancel of a comment): removes a metafile file
// still being received and releases the shown metafile, wiping and deleting its file. Never
// raises; bitmap files go with the process, as the system deletes them on close.
void release_picture_files();

}  // namespace zentrel
