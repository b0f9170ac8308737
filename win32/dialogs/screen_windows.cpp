/*
 * Holds the screen background and splash state in file-scope variables that the show functions set
 * and the two window procedures read on every WM_PAINT. show_colour_background and
 * show_bitmap_background record colours or turn background_picture into a screen bitmap.
 * show_background_window then creates the window once, places it and forces an immediate paint;
 * show_splash does the same for a child window centred over the background or the desktop. A paint
 * cannot raise, so an undrawable gradient is stored in a flag and reported after UpdateWindow
 * returns. load_bitmap_file fills the packed pictures, and release_screen_pictures frees
 * everything.
 */
#include "win32/dialogs/screen_windows.h"

#include <cstring>
#include <string>

#include "core/base/errors.h"
#include "core/view/screen_layout.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/platform/last_error.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {

// Filled by load_bitmap_file and turned into bitmaps by show_bitmap_background and show_splash;
// release_screen_pictures frees both.
bitmap_picture background_picture;
bitmap_picture splash_picture;

namespace {

// What the background shows, kept for its repaints.
std::uint32_t first_colour = 0;
std::uint32_t second_colour = 0;
// 0 is a solid fill of first_colour, 1 columns, 2 rows; any other value sets invalid_gradient at
// the next paint.
std::uint32_t gradient_kind = 0;
// Read only in bitmap mode: true tiles from the top left, false centres the bitmap and shrinks the
// window to it.
bool tile_background = false;
// Where the metafile is played, in background client pixels.
RECT metafile_rect{};

// register_class registers these names and create_screen_window creates windows of them, so both
// must use the same strings.
const char background_class[] = "ZtBgClass";
const char splash_class[] = "ZtSplashClass";

// Chooses what the background paints: colours when true, background_bitmap when false; the last
// show_*_background call sets it.
bool colour_mode = false;
// Made by replace_bitmap; deleted when replaced and by release_screen_pictures.
HBITMAP background_bitmap = nullptr;
HBITMAP splash_bitmap = nullptr;
HENHMETAFILE metafile = nullptr;
// Created on the first show and reused afterwards, keeping the title of that first call.
HWND background = nullptr;
HWND splash = nullptr;
// Set when a paint found a gradient kind it cannot draw; nothing is painted from then on (the
// paint messages the error box lets through included), and the run fails where it showed
// the background (a failure cannot leave a window procedure).
bool invalid_gradient = false;

// Cleared after creation so the windows have no caption or sizing border; SWP_FRAMECHANGED in the
// later SetWindowPos makes the change visible.
constexpr DWORD frame_styles = WS_CAPTION | WS_BORDER | WS_THICKFRAME;

SIZE bitmap_size(HBITMAP bitmap) {
    BITMAP info{};
    // A null bitmap or a failed query gives 0x0, which every caller treats as nothing to draw.
    if (bitmap == nullptr || GetObjectA(bitmap, sizeof info, &info) == 0) return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

// A device-dependent bitmap compatible with the screen, made from a loaded picture; null
// when nothing is loaded or the system refuses it.
HBITMAP make_bitmap(const bitmap_picture& picture) {
    if (picture.buffer == nullptr) return nullptr;
    HDC screen = GetDC(GetDesktopWindow());
    const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(picture.buffer);
    // The pixel bits follow the header and the colour table of 4 bytes an entry: header_size 40
    // with 256 entries puts them at 40 + 1024 = 1064. This matches the layout load_bitmap_file
    // writes.
    const std::uint8_t* bits = picture.buffer + picture.header_size + 4u * picture.entries;
    // CBM_INIT copies the bits into the bitmap now.
    HBITMAP bitmap = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS);
    ReleaseDC(GetDesktopWindow(), screen);
    return bitmap;
}

void replace_bitmap(HBITMAP& bitmap, const bitmap_picture& picture) {
    // The new bitmap is made before the old one is deleted; if making fails the slot ends null and
    // the painters draw nothing.
    HBITMAP made = make_bitmap(picture);
    if (bitmap != nullptr) DeleteObject(bitmap);
    bitmap = made;
}

void remove_frame(HWND window) {
    LONG style = GetWindowLongA(window, GWL_STYLE);
    // Only the frame bits are removed; other bits such as WS_CHILD stay.
    SetWindowLongA(window, GWL_STYLE, style & ~static_cast<LONG>(frame_styles));
}

HWND create_screen_window(const wchar_t* title, const char* class_name, DWORD style, HWND parent) {
    // The classes are ANSI, so the title is converted first; a window that cannot be created
    // reports MSG_CANT_CREATE_WINDOW with the system's last error.
    HWND window = CreateWindowExA(0, class_name, wide_to_ansi(title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, instance, nullptr);
    if (window == nullptr) fail_with_last_error(MSG_CANT_CREATE_WINDOW);
    remove_frame(window);
    return window;
}

void fill(HDC dc, const RECT& rect, std::uint32_t colour) {
    // One brush per strip, deleted after use, so a 1024-strip gradient does not hold 1024 GDI
    // brushes.
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// One strip a column (kind 1) or a row (kind 2) into an off-screen picture of the client.
void draw_gradient(HDC dc, int width, int height, bool columns) {
    // One one-pixel strip is drawn for each colour the list holds, along the width for columns and
    // the height for rows.
    const std::vector<std::uint32_t> strips =
        gradient_strips(first_colour, second_colour, columns ? width : height);
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const int at = static_cast<int>(i);
        RECT strip = columns ? RECT{at, 0, at + 1, height} : RECT{0, at, width, at + 1};
        fill(dc, strip, strips[i]);
    }
}

void draw_bitmap(HDC dc, int width, int height) {
    const SIZE size = bitmap_size(background_bitmap);
    // No bitmap or an empty one leaves the off-screen picture as it was created.
    if (size.cx <= 0 || size.cy <= 0) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, background_bitmap);
    if (tile_background) {
        // Tiles step by the bitmap's own size; the last row and column are clipped at the client
        // edge.
        for (int y = 0; y < height; y += size.cy) {
            for (int x = 0; x < width; x += size.cx) BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCCOPY);
        }
    } else {
        // Centred: a client-sized block is copied from the source offset centred_source_offset
        // gives for each axis.
        BitBlt(dc, 0, 0, width, height, source, centred_source_offset(size.cx, width),
               centred_source_offset(size.cy, height), SRCCOPY);
    }
    // The memory DC's original bitmap is selected back before the DC is deleted.
    SelectObject(source, old);
    DeleteDC(source);
}

// Draws the colours or the bitmap into an off-screen picture and copies it to the window in
// one block, so that a gradient never shows half drawn.
void paint_off_screen(HDC dc, int width, int height) {
    // A zero-sized client gives nothing to draw and no bitmap is made.
    if (width <= 0 || height <= 0) return;
    HDC memory = CreateCompatibleDC(dc);
    // Made compatible with the window DC, not the memory DC, so the picture has the screen's
    // colour depth.
    HBITMAP picture = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = SelectObject(memory, picture);
    if (colour_mode) {
        // Only kinds 1 and 2 reach here, since paint_background handles 0 and the other kinds
        // before calling.
        draw_gradient(memory, width, height, gradient_kind == 1);
    } else {
        draw_bitmap(memory, width, height);
    }
    BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(picture);
    DeleteDC(memory);
}

void paint_background(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr) return;
    // Once the flag is set only BeginPaint and EndPaint run, which still validates the region so
    // WM_PAINT does not repeat.
    if (invalid_gradient) {
        EndPaint(window, &paint);
        return;
    }
    RECT client;
    GetClientRect(window, &client);
    // A solid colour is one fill straight onto the window; no off-screen picture is needed.
    if (colour_mode && gradient_kind == 0) {
        fill(dc, client, first_colour);
    } else if (colour_mode && gradient_kind != 1 && gradient_kind != 2) {
        EndPaint(window, &paint);
        invalid_gradient = true;
        return;
    } else if (colour_mode || background_bitmap != nullptr) {
        paint_off_screen(dc, client.right, client.bottom);
    }
    // The metafile is drawn last, over the colours or bitmap, in metafile_rect.
    if (metafile != nullptr) PlayEnhMetaFile(dc, metafile, &metafile_rect);
    EndPaint(window, &paint);
}

void paint_splash(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr) return;
    const SIZE size = bitmap_size(splash_bitmap);
    if (size.cx > 0 && size.cy > 0) {
        RECT client;
        GetClientRect(window, &client);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, splash_bitmap);
        // The splash bitmap is centred in its window the same way as a centred background.
        BitBlt(dc, 0, 0, client.right, client.bottom, source, centred_source_offset(size.cx, client.right),
               centred_source_offset(size.cy, client.bottom), SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK background_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        paint_background(window);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

LRESULT CALLBACK splash_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        paint_splash(window);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

bool register_class(const char* name, WNDPROC procedure) {
    WNDCLASSA window_class{};
    window_class.style = 0;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
    window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // With a null brush the default erase draws nothing, so only the paint handlers draw the
    // client.
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    window_class.lpszClassName = name;
    return RegisterClassA(&window_class) != 0;
}

// Creates the background window on first use, places it (the desktop, or a centred bitmap's
// own size in its middle), brings it to the top and paints it at once. A gradient kind the
// paint could not draw fails with MSG_INVALID_ATTRIBUTE.
void show_background_window(const wchar_t* title) {
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    // The desktop is the parent; the window is created once and reused by later calls.
    if (background == nullptr) background = create_screen_window(title, background_class, 0, GetDesktopWindow());
    const int desktop_width = desktop.right - desktop.left;
    const int desktop_height = desktop.bottom - desktop.top;
    axis_span across{0, desktop_width};
    axis_span down{0, desktop_height};
    // Only a centred bitmap changes the spans: colours and tiles cover the whole desktop.
    if (!colour_mode && !tile_background) {
        const SIZE size = bitmap_size(background_bitmap);
        across = centred_span(desktop_width, size.cx);
        down = centred_span(desktop_height, size.cy);
    }
    // HWND_TOP with SWP_SHOWWINDOW shows and raises the window; SWP_FRAMECHANGED applies the
    // removed frame styles.
    SetWindowPos(background, HWND_TOP, desktop.left + across.offset, desktop.top + down.offset, across.length,
                 down.length, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    InvalidateRect(background, nullptr, FALSE);
    // UpdateWindow sends WM_PAINT at once, so invalid_gradient is settled before the check below.
    UpdateWindow(background);
    if (invalid_gradient) fail(MSG_INVALID_ATTRIBUTE);
}

}  // namespace

HWND background_window() { return background; }

void register_window_classes() {
    // The second class is registered only when the first succeeds; the last error is that of the
    // failing call.
    if (!register_class(background_class, background_procedure) || !register_class(splash_class, splash_procedure)) {
        fail_with_last_error(MSG_CANT_REGISTER_CLASSES);
    }
}

void show_colour_background(const wchar_t* title, std::uint32_t first, std::uint32_t second,
                            std::uint32_t gradient) {
    // All state is stored before the window is shown, because showing paints at once and reads it.
    first_colour = first;
    second_colour = second;
    gradient_kind = gradient;
    colour_mode = true;
    show_background_window(title);
}

void show_bitmap_background(const wchar_t* title, bool tiled) {
    // Set before showing, because show_background_window reads it to place the window.
    tile_background = tiled;
    colour_mode = false;
    // Rebuilt from background_picture on each call, so a picture loaded since the last call is
    // shown.
    replace_bitmap(background_bitmap, background_picture);
    show_background_window(title);
}

void show_splash(const wchar_t* title) {
    replace_bitmap(splash_bitmap, splash_picture);
    const SIZE size = bitmap_size(splash_bitmap);
    // The splash is a child of the background if one exists, otherwise of the desktop; the
    // parent's client area gives the room.
    HWND parent = background != nullptr ? background : GetDesktopWindow();
    RECT client;
    GetClientRect(parent, &client);
    RECT place{0, 0, size.cx, size.cy};
    // A picture 400 wide in a client 1024 wide is moved to (1024 - 400) / 2 = 312; one 1200 wide
    // is cut to 1024 and painted centred.
    if (size.cx < client.right) {
        OffsetRect(&place, (client.right - size.cx) / 2, 0);
    } else {
        place.right = client.right;
    }
    if (size.cy < client.bottom) {
        OffsetRect(&place, 0, (client.bottom - size.cy) / 2);
    } else {
        place.bottom = client.bottom;
    }
    // The parent is fixed when the splash is created; a background shown later does not become its
    // parent.
    if (splash == nullptr) splash = create_screen_window(title, splash_class, WS_CHILD, parent);
    SetWindowPos(splash, HWND_TOP, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    // A splash window that keeps its place and size still shows the new picture.
    InvalidateRect(splash, nullptr, FALSE);
}

void show_metafile(HENHMETAFILE loaded, const RECT& rectangle) {
    // The earlier metafile is deleted first; the new handle is owned from here until
    // release_metafile.
    release_metafile();
    metafile = loaded;
    metafile_rect = rectangle;
    // Without a background the metafile is only stored and is drawn at the first background paint.
    if (background != nullptr) {
        InvalidateRect(background, nullptr, FALSE);
        UpdateWindow(background);
    }
}

void release_metafile() {
    // The null check makes repeated calls do nothing; release_screen_pictures relies on it.
    if (metafile == nullptr) return;
    DeleteEnhMetaFile(metafile);
    metafile = nullptr;
}

void release_screen_pictures() {
    if (background_bitmap != nullptr) DeleteObject(background_bitmap);
    if (splash_bitmap != nullptr) DeleteObject(splash_bitmap);
    background_bitmap = nullptr;
    splash_bitmap = nullptr;
    free_bitmap_picture(background_picture);
    free_bitmap_picture(splash_picture);
    release_metafile();
}

void free_bitmap_picture(bitmap_picture& picture) {
    if (picture.buffer != nullptr) HeapFree(GetProcessHeap(), 0, picture.buffer);
    // Reset to an empty picture, so the buffer is null and a second call does nothing.
    picture = bitmap_picture{};
}

void load_bitmap_file(sys_file& file, bitmap_picture& picture) {
    // The old picture is freed first, so a load refused by check_bitmap_headers leaves the picture
    // empty.
    free_bitmap_picture(picture);
    file.seek(0, FILE_BEGIN);
    const std::uint64_t file_size = file.size();
    std::uint8_t start[bitmap_headers_size];
    std::uint32_t count = 0;
    // count may be smaller than the header block for a short file; check_bitmap_headers is given
    // the real count.
    file.read(start, sizeof start, &count);
    const bitmap_layout layout = check_bitmap_headers(start, count, file_size);

    // One block for the information header, the colour table and the bits, packed together.
    void* buffer = HeapAlloc(GetProcessHeap(), 0, layout.packed_size);
    if (buffer == nullptr) fail(MSG_MEMORY_LOW);
    picture.buffer = static_cast<std::uint8_t*>(buffer);
    picture.size = layout.packed_size;
    picture.entries = layout.entries;
    picture.header_size = layout.header_size;
    // The file header is skipped; only the information header goes into the buffer, and
    // complete_info_header then adjusts it from layout.
    std::memcpy(picture.buffer, start + bitmap_file_header_size, bitmap_info_header_size);
    complete_info_header(picture.buffer, layout);
    // A longer header keeps its later fields; the table follows the whole header.
    file.read(picture.buffer + bitmap_info_header_size, layout.header_size - bitmap_info_header_size);
    file.read(picture.buffer + layout.header_size, 4u * layout.entries);
    // The bits are read from bits_offset, skipping any gap after the table in the file; in the
    // buffer they follow the table directly, as make_bitmap expects.
    file.seek(layout.bits_offset, FILE_BEGIN);
    file.read(picture.buffer + layout.header_size + 4u * layout.entries, layout.image_size);
}

}  // namespace zentrel
