// The screen background and the splash picture: their window classes, windows, painting,
// the bitmap pictures they show and the enhanced metafile drawn over the background.
// Everything here belongs to the main thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "win32/platform/sys_file.h"

namespace zentrel {

// A loaded bitmap file as one packed device-independent bitmap: the information header, the
// colour table (4 bytes an entry), the pixel bits. Null buffer: nothing loaded.
struct bitmap_picture {
    std::uint8_t* buffer = nullptr;  // HeapAlloc'd from the process heap
    std::uint32_t entries = 0;
    std::uint32_t size = 0;
    std::uint32_t header_size = 0;
};

extern bitmap_picture background_picture;
extern bitmap_picture splash_picture;

// Registers ZtBgClass and ZtSplashClass; failure is 18034 with the system text.
void register_window_classes();

// The windows are made on first use with the title (the archive title) as their text.

// Paints the background in a colour (gradient 0) or a gradient from first towards second
// (colour references; 1 columns left to right, 2 rows top to bottom) and shows its window
// over the whole desktop. Another gradient kind fails with 18216 at the first paint.
void show_colour_background(const wchar_t* title, std::uint32_t first, std::uint32_t second,
                            std::uint32_t gradient);
// Makes a bitmap of background_picture and shows it tiled from the top left, or centred
// (its window shrunk to a smaller picture).
void show_bitmap_background(const wchar_t* title, bool tiled);
// Makes a bitmap of splash_picture and shows it in the middle of the background window, or of
// the desktop without one.
void show_splash(const wchar_t* title);
// Releases an earlier metafile and takes the loaded one (null: none is drawn), to be drawn in
// rectangle (background client pixels); repaints the background if it exists.
void show_metafile(HENHMETAFILE metafile, const RECT& rectangle);
// Deletes the metafile taken; nothing without one.
void release_metafile();
// End of a run: deletes the bitmaps, frees the pictures and releases the metafile (never
// raises).
void release_screen_pictures();

// Loads a bitmap file from the start of an open file into picture (the old picture is freed
// first). A file that is not a usable bitmap is refused with fatal_failure MSG_INVALID_BITMAP
// before anything is allocated; read errors raise sys_error.
void load_bitmap_file(sys_file& file, bitmap_picture& picture);
void free_bitmap_picture(bitmap_picture& picture);

// The background window, or null before the first background.
HWND background_window();

}  // namespace zentrel
