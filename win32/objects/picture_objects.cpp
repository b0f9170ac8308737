#include "win32/objects/picture_objects.h"

#include <windows.h>

#include "core/base/errors.h"
#include "win32/dialogs/screen_windows.h"
#include "win32/platform/last_error.h"
#include "win32/platform/path_functions.h"
#include "win32/platform/sys_file.h"

namespace zentrel {
namespace {

// Read and write, not shared, always created; bitmaps are temporary and deleted on close.
constexpr DWORD bitmap_file_flags = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;  // 0x04000100
constexpr DWORD metafile_file_flags = FILE_ATTRIBUTE_NORMAL;

picture_kind current_kind = picture_kind::background_bitmap;
bool tiled = false;
RECT metafile_rect{};
bool receiving = false;
sys_file picture_file;
char picture_file_name[path_buffer_size] = "";

// Lets the system name a new empty file "ZT-xxxx.tmp" in its temporary folder (or the current
// one when it has none) and opens it.
void create_temporary_file(DWORD flags) {
    char folder[path_buffer_size];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) lstrcpyA(folder, ".\\");
    if (GetTempFileNameA(folder, "ZT-", 0, picture_file_name) == 0) raise_last_error();
    try {
        picture_file.open(picture_file_name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, flags);
    } catch (const sys_error&) {
        DeleteFileA(picture_file_name);
        throw;
    }
}

void load_and_wipe(bitmap_picture& picture) {
    load_bitmap_file(picture_file, picture);
    wipe_file(picture_file, picture_file.size());
}

}  // namespace

void begin_picture_object(const picture_object& picture) {
    if (picture.kind == picture_kind::background_bitmap) tiled = picture.tile != 0;
    if (picture.kind == picture_kind::metafile) {
        metafile_rect = RECT{picture.left, picture.top, picture.right, picture.bottom};
    }
    create_temporary_file(picture.kind == picture_kind::metafile ? metafile_file_flags : bitmap_file_flags);
    current_kind = picture.kind;
    receiving = true;
}

void write_picture_object(const std::uint8_t* data, std::size_t length) {
    picture_file.write(data, static_cast<std::uint32_t>(length));
}

void finish_picture_object(const wchar_t* title) {
    if (!receiving) fail(MSG_OBJECT_PROCESSING_ERROR);
    receiving = false;
    switch (current_kind) {
    case picture_kind::background_bitmap:
        load_and_wipe(background_picture);
        show_bitmap_background(title, tiled);
        break;
    case picture_kind::metafile:
        picture_file.close();
        show_metafile(picture_file_name, metafile_rect);
        break;
    case picture_kind::splash:
        load_and_wipe(splash_picture);
        show_splash(title);
        break;
    default:
        fail(MSG_OBJECT_PROCESSING_ERROR);
    }
}

void release_picture_files() {
    try {
        if (receiving && current_kind == picture_kind::metafile) {
            receiving = false;
            picture_file.close();
            DeleteFileA(picture_file_name);
        }
        release_metafile();
    } catch (const sys_error&) {
        // The process is ending; a file that cannot be wiped stays behind.
    }
}

}  // namespace zentrel
