// The screen background and splash windows end to end: colour and gradient backgrounds read
// back from the screen, bitmap backgrounds centred and tiled, the splash, the metafile drawn
// over the background, refused bitmap files and gradient kinds, and the temporary "ZT-" files
// that must be gone after every run.
#include "e2e/sfx_fixture.h"

#include <functional>
#include <set>

#include "ui/screen_layout.h"

namespace zentrel::e2e {
namespace {

std::string target_of(const scratch_folder& folder) { return folder / "out"; }

std::string run_arguments(const scratch_folder& folder) { return "/q /p pw /t " + quote_argument(target_of(folder)); }

// The names of the "ZT-*.tmp" files in the system's temporary folder.
std::set<std::string> temporary_pictures() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::set<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((std::string(temp) + "ZT-*.tmp").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.insert(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
}

std::uint32_t rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
}

// A bottom-up bitmap file with zero colours-used and image-size fields. 8 bits: palette entry
// i is palette_colour(i) and the pixel (x, y) (y from the top) takes index (3x + 5y) & 255;
// 24 bits: the pixel is direct_colour(x, y).
std::uint32_t palette_colour(int i) { return rgb(i, 255 - i, (i * 7) & 255); }
std::uint32_t direct_colour(int x, int y) { return rgb((x * 5) & 255, (y * 3) & 255, (x + y) & 255); }

std::uint32_t pixel_of(int bits, int x, int y) {
    return bits == 8 ? palette_colour((3 * x + 5 * y) & 255) : direct_colour(x, y);
}

std::vector<std::uint8_t> make_bitmap(int width, int height, int bits) {
    const std::size_t row = (static_cast<std::size_t>(bits * width) + 31) / 32 * 4;
    const std::size_t table = bits == 8 ? 1024 : 0;
    std::vector<std::uint8_t> file(54 + table + row * height, 0);
    file[0] = 'B';
    file[1] = 'M';
    put_u32(file, 2, static_cast<std::uint32_t>(file.size()));
    put_u32(file, 10, static_cast<std::uint32_t>(54 + table));
    put_u32(file, 14, 40);
    put_u32(file, 18, static_cast<std::uint32_t>(width));
    put_u32(file, 22, static_cast<std::uint32_t>(height));
    file[26] = 1;
    file[28] = static_cast<std::uint8_t>(bits);
    for (std::size_t i = 0; i < table / 4; ++i) {
        const std::uint32_t colour = palette_colour(static_cast<int>(i));
        file[54 + 4 * i] = static_cast<std::uint8_t>(colour >> 16);  // blue, green, red, 0
        file[54 + 4 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
        file[54 + 4 * i + 2] = static_cast<std::uint8_t>(colour);
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = &file[54 + table + row * (height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            if (bits == 8) {
                out[x] = static_cast<std::uint8_t>((3 * x + 5 * y) & 255);
            } else {
                const std::uint32_t colour = direct_colour(x, y);
                out[3 * x] = static_cast<std::uint8_t>(colour >> 16);
                out[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
                out[3 * x + 2] = static_cast<std::uint8_t>(colour);
            }
        }
    }
    return file;
}

// The screen's pixels in a rectangle, row by row from the top, as colour references.
struct screen_grab {
    RECT rect{};
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const {
        return pixels.at(static_cast<std::size_t>(y) * (rect.right - rect.left) + static_cast<std::size_t>(x));
    }
};

screen_grab grab(const RECT& rect) {
    screen_grab result;
    result.rect = rect;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return result;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT);
    GdiFlush();
    const std::uint8_t* p = static_cast<const std::uint8_t*>(bits);
    result.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < result.pixels.size(); ++i) result.pixels[i] = rgb(p[4 * i + 2], p[4 * i + 1], p[4 * i]);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return result;
}

// What the test saw of a window of the extractor while the comment viewer waited.
struct seen_window {
    bool found = false;
    RECT rect{};
    screen_grab pixels;
};

// A rule for the comment viewer that the parcels below end with: moves the viewer out of the
// way, lets the background repaint, reads the window of the class from the screen, goes on.
window_rule look_at(const char* class_name, seen_window& seen) {
    return when_control(comment_text)
        .call([class_name, &seen](const window_info& viewer) {
            RECT desktop;
            GetWindowRect(GetDesktopWindow(), &desktop);
            SetWindowPos(viewer.handle, nullptr, desktop.right - 20, desktop.bottom - 20, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            Sleep(500);
            HWND window = FindWindowA(class_name, nullptr);
            if (window == nullptr) return;
            seen.found = true;
            GetWindowRect(window, &seen.rect);
            RECT visible = seen.rect;
            visible.right -= 30;  // leave the corner where the viewer went
            visible.bottom -= 30;
            seen.pixels = grab(visible);
        })
        .click(IDOK);
}

// Writes a parcel with the given picture objects, then a comment to stop at and a file.
void write_parcel(const scratch_folder& folder, const std::function<void(object_stream_writer&)>& pictures,
                  bool with_comment = true) {
    parcel_options options = quick_options(u"Screen test");
    write_file(folder / "parcel.exe", make_parcel(password_key(u"pw", false), options, [&](object_stream_writer& objects) {
                   pictures(objects);
                   if (with_comment) objects.comment(u"Look at the screen.");
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|done.txt",
                                memory_content(bytes_of("done")));
               }));
}

RECT desktop_rect() {
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    return desktop;
}

void expect_rect(const RECT& actual, const RECT& expected) {
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

void expect_completed(const scratch_folder& folder, const run_result& result) {
    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    EXPECT_TRUE(result.message_boxes().empty()) << explain(result);
    EXPECT_EQ(read_file(target_of(folder) + "\\done.txt"), bytes_of("done"));
}

// The driver's runs see the screen from another process: any window of the extractor shows up
// in the log, but only message boxes count as failures here.
const window_info* first_message_box(const run_result& result) {
    std::vector<const window_info*> boxes = result.message_boxes();
    return boxes.empty() ? nullptr : boxes[0];
}

struct gradient_case {
    const char* name;
    std::uint32_t kind;
};

class colour_background_test : public ::testing::TestWithParam<gradient_case> {};

TEST_P(colour_background_test, covers_the_desktop_and_paints_black_to_white) {
    scratch_folder folder;
    const std::set<std::string> before = temporary_pictures();
    write_parcel(folder, [](object_stream_writer& objects) { objects.colour_background(0x000000, 0xFFFFFF, GetParam().kind); });
    seen_window seen;
    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder), {look_at("ZtBgClass", seen)});

    expect_completed(folder, result);
    ASSERT_TRUE(seen.found) << "no ZtBgClass window" << explain(result);
    const RECT desktop = desktop_rect();
    expect_rect(seen.rect, desktop);
    const int width = desktop.right - desktop.left;
    const int height = desktop.bottom - desktop.top;
    ASSERT_FALSE(seen.pixels.pixels.empty());
    if (GetParam().kind == 0) {
        for (int x : {0, width / 2, width - 40}) EXPECT_EQ(seen.pixels.at(x, 5), 0u) << "x " << x;
    } else if (GetParam().kind == 1) {
        const std::vector<std::uint32_t> strips = gradient_strips(0, 0xFFFFFF, width);
        for (int x = 0; x < width - 30; ++x) ASSERT_EQ(seen.pixels.at(x, 5), strips[x]) << "column " << x;
        for (int y : {0, height / 2}) EXPECT_EQ(seen.pixels.at(100, y), strips[100]) << "row " << y;
    } else {
        const std::vector<std::uint32_t> strips = gradient_strips(0, 0xFFFFFF, height);
        for (int y = 0; y < height - 30; ++y) ASSERT_EQ(seen.pixels.at(5, y), strips[y]) << "row " << y;
    }
    EXPECT_EQ(temporary_pictures(), before);
}

INSTANTIATE_TEST_SUITE_P(kinds, colour_background_test,
                         ::testing::Values(gradient_case{"solid", 0}, gradient_case{"columns", 1},
                                           gradient_case{"rows", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(colour_background_failure_test, unknown_gradient_kind_is_reported_when_painted) {
    scratch_folder folder;
    write_parcel(folder, [](object_stream_writer& objects) { objects.colour_background(0, 0xFFFFFF, 3); }, false);
    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder));
    EXPECT_EQ(result.exit_code, 1u) << explain(result);
    const window_info* box = first_message_box(result);
    ASSERT_NE(box, nullptr) << explain(result);
    EXPECT_EQ(box->message_text(), message(MSG_INVALID_ATTRIBUTE)) << explain(result);
    EXPECT_EQ(result.message_boxes().size(), 1u) << explain(result);
    EXPECT_FALSE(exists(target_of(folder) + "\\done.txt"));
}

struct bitmap_case {
    const char* name;
    int bits;
    int width;
    int height;
    bool tile;
};

class bitmap_background_test : public ::testing::TestWithParam<bitmap_case> {};

TEST_P(bitmap_background_test, shows_the_picture_centred_or_tiled) {
    const bitmap_case& c = GetParam();
    scratch_folder folder;
    const std::set<std::string> before = temporary_pictures();
    write_parcel(folder, [&](object_stream_writer& objects) {
        objects.bitmap_background(c.tile ? 1 : 0, 0, memory_content(make_bitmap(c.width, c.height, c.bits)));
    });
    seen_window seen;
    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder), {look_at("ZtBgClass", seen)});

    expect_completed(folder, result);
    ASSERT_TRUE(seen.found) << "no ZtBgClass window" << explain(result);
    const RECT desktop = desktop_rect();
    const int desktop_width = desktop.right - desktop.left;
    const int desktop_height = desktop.bottom - desktop.top;
    if (c.tile) {
        expect_rect(seen.rect, desktop);
        for (int y = 0; y < desktop_height - 30; y += 37) {
            for (int x = 0; x < desktop_width - 30; x += 41) {
                ASSERT_EQ(seen.pixels.at(x, y), pixel_of(c.bits, x % c.width, y % c.height)) << x << "," << y;
            }
        }
    } else {
        const RECT centred{(desktop_width - c.width) / 2, (desktop_height - c.height) / 2,
                           (desktop_width - c.width) / 2 + c.width, (desktop_height - c.height) / 2 + c.height};
        expect_rect(seen.rect, centred);
        for (int y = 0; y < c.height - 30; ++y) {
            for (int x = 0; x < c.width - 30; ++x) {
                ASSERT_EQ(seen.pixels.at(x, y), pixel_of(c.bits, x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(temporary_pictures(), before);
}

INSTANTIATE_TEST_SUITE_P(pictures, bitmap_background_test,
                         ::testing::Values(bitmap_case{"centred_8_bit", 8, 101, 61, false},
                                           bitmap_case{"centred_24_bit", 24, 99, 60, false},
                                           bitmap_case{"tiled_8_bit", 8, 50, 40, true},
                                           bitmap_case{"tiled_24_bit", 24, 45, 33, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(splash_test, shown_in_the_middle_of_the_desktop_without_a_background) {
    scratch_folder folder;
    const std::set<std::string> before = temporary_pictures();
    write_parcel(folder, [](object_stream_writer& objects) { objects.splash(0, memory_content(make_bitmap(120, 80, 24))); });
    seen_window seen;
    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder), {look_at("ZtSplashClass", seen)});

    expect_completed(folder, result);
    ASSERT_TRUE(seen.found) << "no ZtSplashClass window" << explain(result);
    const RECT desktop = desktop_rect();
    const int left = (desktop.right - desktop.left - 120) / 2;
    const int top = (desktop.bottom - desktop.top - 80) / 2;
    expect_rect(seen.rect, RECT{left, top, left + 120, top + 80});
    for (int y = 0; y < 50; y += 3) {
        for (int x = 0; x < 90; x += 3) ASSERT_EQ(seen.pixels.at(x, y), pixel_of(24, x, y)) << x << "," << y;
    }
    EXPECT_EQ(temporary_pictures(), before);
}

// An enhanced metafile with a red rectangle over its whole frame, as file bytes.
std::vector<std::uint8_t> red_metafile(const scratch_folder& folder) {
    const std::string path = folder / "red.emf";
    HDC dc = CreateEnhMetaFileA(nullptr, path.c_str(), nullptr, nullptr);
    HBRUSH brush = CreateSolidBrush(rgb(255, 0, 0));
    RECT all{0, 0, 100, 100};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    DeleteEnhMetaFile(CloseEnhMetaFile(dc));
    return read_file(path);
}

TEST(metafile_test, drawn_over_the_background_and_its_files_removed) {
    scratch_folder folder;
    const std::set<std::string> before = temporary_pictures();
    const std::vector<std::uint8_t> metafile = red_metafile(folder);
    ASSERT_FALSE(metafile.empty());
    write_parcel(folder, [&](object_stream_writer& objects) {
        objects.colour_background(rgb(0, 0, 255), 0, 0);
        objects.metafile(300, 200, 400, 300, 0, memory_content(metafile));
        objects.metafile(20, 10, 120, 110, 0, memory_content(metafile));  // replaces the first
    });
    seen_window seen;
    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder), {look_at("ZtBgClass", seen)});

    expect_completed(folder, result);
    ASSERT_TRUE(seen.found) << explain(result);
    EXPECT_EQ(seen.pixels.at(70, 60), rgb(255, 0, 0));
    EXPECT_EQ(seen.pixels.at(5, 5), rgb(0, 0, 255));
    EXPECT_EQ(seen.pixels.at(350, 250), rgb(0, 0, 255)) << "the first metafile is still shown";
    EXPECT_EQ(temporary_pictures(), before);
}

TEST(metafile_test, data_that_is_no_metafile_shows_nothing_and_leaves_no_file) {
    scratch_folder folder;
    const std::set<std::string> before = temporary_pictures();
    write_parcel(folder, [](object_stream_writer& objects) {
        objects.colour_background(rgb(0, 0, 255), 0, 0);
        objects.metafile(20, 10, 120, 110, 0, memory_content(bytes_of("not an enhanced metafile")));
    });
    seen_window seen;
    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder), {look_at("ZtBgClass", seen)});

    expect_completed(folder, result);
    ASSERT_TRUE(seen.found) << explain(result);
    EXPECT_EQ(seen.pixels.at(70, 60), rgb(0, 0, 255));
    EXPECT_EQ(temporary_pictures(), before);
}

// Bitmap files the extractor refuses.
std::vector<std::uint8_t> changed_bitmap(const std::function<void(std::vector<std::uint8_t>&)>& change) {
    std::vector<std::uint8_t> file = make_bitmap(20, 10, 8);
    change(file);
    return file;
}

struct refused_bitmap_case {
    const char* name;
    std::vector<std::uint8_t> file;
    bool splash;
};

class refused_bitmap_test : public ::testing::TestWithParam<refused_bitmap_case> {};

TEST_P(refused_bitmap_test, ends_the_run_with_invalid_bitmap_and_leaves_no_temporary_file) {
    scratch_folder folder;
    const std::set<std::string> before = temporary_pictures();
    write_parcel(folder, [](object_stream_writer& objects) {
        if (GetParam().splash) {
            objects.splash(0, memory_content(GetParam().file));
        } else {
            objects.bitmap_background(0, 0, memory_content(GetParam().file));
        }
    }, false);
    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder));
    expect_failure_message(result, MSG_INVALID_BITMAP, false, L"Screen test");
    EXPECT_FALSE(exists(target_of(folder) + "\\done.txt"));
    EXPECT_EQ(temporary_pictures(), before);
}

INSTANTIATE_TEST_SUITE_P(
    files, refused_bitmap_test,
    ::testing::Values(
        refused_bitmap_case{"not_bm", bytes_of("PK this is not a bitmap at all, but long enough to hold headers......"), false},
        refused_bitmap_case{"one_byte", bytes_of("B"), false},
        refused_bitmap_case{"core_header", changed_bitmap([](std::vector<std::uint8_t>& f) { put_u32(f, 14, 12); }), false},
        refused_bitmap_case{"bits_beyond_the_file", changed_bitmap([](std::vector<std::uint8_t>& f) { f.resize(f.size() - 1); }),
                            false},
        refused_bitmap_case{"image_size_beyond_the_file",
                            changed_bitmap([](std::vector<std::uint8_t>& f) { put_u32(f, 34, 0xFFFFFF00u); }), false},
        refused_bitmap_case{"colours_used_beyond_the_file",
                            changed_bitmap([](std::vector<std::uint8_t>& f) { put_u32(f, 46, 0x40000001u); }), false},
        refused_bitmap_case{"huge_width", changed_bitmap([](std::vector<std::uint8_t>& f) { put_u32(f, 18, 0x7FFFFFFFu); }),
                            false},
        refused_bitmap_case{"splash_not_bm", bytes_of("MZ no bitmap here"), true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentrel::e2e
