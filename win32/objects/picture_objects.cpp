#include "win32/objects/picture_objects.h"

#include <windows.h>

#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/base/secure_wipe.h"
#include "win32/dialogs/screen_windows.h"
#include "win32/platform/last_error.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/path_functions.h"
#include "win32/platform/sys_file.h"

namespace zentrel {
namespace {

// Read and write, created new, deleted by the system when closed. Other programs may open it
// for reading while it is there (nothing of the picture stays in it: it is wiped before it
// goes), never for writing.
constexpr DWORD picture_file_flags = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
constexpr DWORD picture_file_sharing = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr unsigned name_attempts = 1000;

picture_kind current_kind = picture_kind::background_bitmap;
bool tiled = false;
RECT metafile_rect{};
// The file of the picture being received, open from its first byte until it is wiped and
// closed: when the picture is shown, or at the end of the run.
sys_file picture_file;

// The system's folder for temporary files, with its backslash; none is an error (the current
// directory is no place for a picture).
std::wstring temporary_folder() {
    wchar_t folder[MAX_PATH] = {};
    DWORD length = 0;
    if (is_nt_platform()) {
        length = GetTempPathW(MAX_PATH, folder);
    } else {
        char ansi[MAX_PATH] = {};
        length = GetTempPathA(MAX_PATH, ansi);
        if (length > 0 && length < MAX_PATH) MultiByteToWideChar(CP_ACP, 0, ansi, -1, folder, MAX_PATH);
    }
    if (length == 0) raise_last_error();
    if (length >= MAX_PATH) throw sys_error{ERROR_FILENAME_EXCED_RANGE};
    set_trailing_backslash(folder, MAX_PATH, true);
    return folder;
}

// Creates the picture's file "ZT-xxxx.tmp" in the temporary folder as a new file, once: the
// handle is the only way to it (no name is made first and opened again).
void create_picture_file() {
    const std::wstring folder = temporary_folder();
    unsigned number = (GetTickCount() ^ (GetCurrentProcessId() << 16)) & 0xFFFFu;
    for (unsigned attempt = 0; attempt < name_attempts; ++attempt, number = (number + 1) & 0xFFFFu) {
        wchar_t name[16];
        wsprintfW(name, L"ZT-%x.tmp", number);  // number has at most 4 digits
        try {
            picture_file.open((folder + name).c_str(), GENERIC_READ | GENERIC_WRITE, picture_file_sharing, CREATE_NEW,
                              picture_file_flags);
            return;
        } catch (const sys_error& error) {
            if (error.code != ERROR_FILE_EXISTS && error.code != ERROR_ALREADY_EXISTS) throw;
        }
    }
    throw sys_error{ERROR_FILE_EXISTS};
}

// Overwrites the picture's file with 0xBC and closes it, which deletes it.
void wipe_and_close() {
    wipe_file(picture_file, picture_file.size());
}

void load_and_wipe(bitmap_picture& picture) {
    load_bitmap_file(picture_file, picture);
    wipe_and_close();
}

// The metafile from the received bytes, read back through the handle; null for data the
// system does not take as a metafile. The copy in memory is wiped.
HENHMETAFILE load_metafile() {
    const std::uint64_t size = picture_file.size();
    if (size > 0x7FFFFFFFu) fail(MSG_MEMORY_LOW);
    std::vector<std::uint8_t> bits;
    try {
        bits.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        fail(MSG_MEMORY_LOW);
    }
    picture_file.seek(0, FILE_BEGIN);
    if (!bits.empty()) picture_file.read(bits.data(), static_cast<std::uint32_t>(bits.size()));
    HENHMETAFILE metafile = SetEnhMetaFileBits(static_cast<UINT>(bits.size()), bits.data());
    if (!bits.empty()) secure_wipe(bits.data(), bits.size());
    return metafile;
}

}  // namespace

void begin_picture_object(const picture_object& picture) {
    if (picture.kind == picture_kind::background_bitmap) tiled = picture.tile != 0;
    if (picture.kind == picture_kind::metafile) {
        metafile_rect = RECT{picture.left, picture.top, picture.right, picture.bottom};
    }
    create_picture_file();
    current_kind = picture.kind;
}

void write_picture_object(const std::uint8_t* data, std::size_t length) {
    picture_file.write(data, static_cast<std::uint32_t>(length));
}

void finish_picture_object(const wchar_t* title) {
    if (!picture_file.is_open()) fail(MSG_OBJECT_PROCESSING_ERROR);
    switch (current_kind) {
    case picture_kind::background_bitmap:
        load_and_wipe(background_picture);
        show_bitmap_background(title, tiled);
        break;
    case picture_kind::metafile: {
        HENHMETAFILE metafile = load_metafile();
        wipe_and_close();
        // Data the system does not take as a metafile shows nothing.
        show_metafile(metafile, metafile_rect);
        break;
    }
    case picture_kind::splash:
        load_and_wipe(splash_picture);
        show_splash(title);
        break;
    default:
        fail(MSG_OBJECT_PROCESSING_ERROR);
    }
}

void wipe_picture_files() {
    if (!picture_file.is_open()) return;
    try {
        wipe_contents(picture_file, picture_file.size());
    } catch (const sys_error&) {
        // The run is ending; the system still deletes the file when it is closed.
    }
}

void release_picture_files() {
    wipe_picture_files();
    try {
        picture_file.close();
    } catch (const sys_error&) {
        // The process is ending: its handles close with it, and the file goes then.
    }
    release_metafile();
}

}  // namespace zentrel
