// The screen background and splash windows end to end: colour and gradient backgrounds read
// back from the screen, bitmap backgrounds centred and tiled, the splash, the metafile drawn
// over the background, refused bitmap files and gradient kinds, and the temporary "ZT-" files
// that must be gone after every run.
#include "tests/e2e/sfx_fixture.h"

#include <functional>
#include <set>

#include "tests/e2e/screen_pictures.h"
#include "core/view/screen_layout.h"

namespace zentrel::e2e {
namespace {

// Every run extracts into out under the scratch folder, where done.txt is later looked for.
std::string target_of(const scratch_folder& folder) { return folder / "out"; }

// The same quiet run with password pw and target out is used for every parcel in this file.
std::string run_arguments(const scratch_folder& folder) { return "/q /p pw /t " + quote_argument(target_of(folder)); }

// A rule for the comment viewer that the parcels below end with: reads the window of the
// class from the screen past the viewer, goes on.
window_rule look_at(const char* class_name, seen_window& seen) {
    // The call runs while the viewer is still open, so the background or splash is on screen when
    // look_past reads it; OK then lets the run go on to done.txt. seen is captured by reference
    // and must outlive the run.
    return when_control(comment_text)
        .call([class_name, &seen](const window_info& viewer) { seen = look_past(viewer, class_name); })
        .click(IDOK);
}

// Writes a parcel with the given picture objects, then a comment to stop at and a file.
void write_parcel(const scratch_folder& folder, const std::function<void(object_stream_writer&)>& pictures,
                  bool with_comment = true) {
    parcel_options options = quick_options(u"Screen test");
    // The parcel always ends with done.txt, so a run that gets through every picture object leaves
    // that file and its absence marks a run that stopped earlier.
    write_file(folder / "parcel.exe", make_parcel(password_key(u"pw", false), options, [&](object_stream_writer& objects) {
                   pictures(objects);
                   // Tests that expect a failure leave the comment out, since the run should stop
                   // at a picture and no viewer rule is given to them.
                   if (with_comment) objects.comment(u"Look at the screen.");
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|done.txt",
                                memory_content(bytes_of("done")));
               }));
}

// Success is exit code 0, no driver errors, no message box at all and done.txt written with its
// content.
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

// kind is passed to colour_background as is: 0, 1 and 2 are checked below, and 3 is expected to be
// refused.
struct gradient_case {
    const char* name;
    std::uint32_t kind;
};

class colour_background_test : public ::testing::TestWithParam<gradient_case> {};

TEST_P(colour_background_test, covers_the_desktop_and_paints_black_to_white) {
    scratch_folder folder;
    // The temporary pictures are listed before the run and compared after it, so a file left
    // behind by this run shows as a difference even when others already existed.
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
    // Kind 0 is solid in the first colour, so sampled points on row 5 must be black.
    if (GetParam().kind == 0) {
        for (int x : {0, width / 2, width - 40}) EXPECT_EQ(seen.pixels.at(x, 5), 0u) << "x " << x;
    } else if (GetParam().kind == 1) {
        // Kind 1 varies across columns: every column of row 5 must match gradient_strips, columns
        // within 30 of the right edge are not checked, and column 100 must be equal on the top and
        // middle rows.
        const std::vector<std::uint32_t> strips = gradient_strips(0, 0xFFFFFF, width);
        for (int x = 0; x < width - 30; ++x) ASSERT_EQ(seen.pixels.at(x, 5), strips[x]) << "column " << x;
        for (int y : {0, height / 2}) EXPECT_EQ(seen.pixels.at(100, y), strips[100]) << "row " << y;
    } else {
        // Kind 2 varies down the rows instead, checked on column 5 against strips computed over
        // the desktop height.
        const std::vector<std::uint32_t> strips = gradient_strips(0, 0xFFFFFF, height);
        for (int y = 0; y < height - 30; ++y) ASSERT_EQ(seen.pixels.at(5, y), strips[y]) << "row " << y;
    }
    EXPECT_EQ(temporary_pictures(), before);
}

INSTANTIATE_TEST_SUITE_P(kinds, colour_background_test,
                         ::testing::Values(gradient_case{"solid", 0}, gradient_case{"columns", 1},
                                           gradient_case{"rows", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no comment the run goes from the background straight to done.txt; the unknown kind 3 must
// instead end it with exit code 1 and a single MSG_INVALID_ATTRIBUTE box, before done.txt is
// written.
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

// bits is the depth given to make_bitmap; tile selects mode 1 of bitmap_background, and 0 centres
// the picture.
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
    // The window covers the desktop and the pixel at (x, y) comes from (x mod width, y mod
    // height); steps of 41 and 37 fall at many offsets into the tile, e.g. with the 50 by 40 tile,
    // (82, 74) is picture pixel (32, 34).
    if (c.tile) {
        expect_rect(seen.rect, desktop);
        for (int y = 0; y < desktop_height - 30; y += 37) {
            for (int x = 0; x < desktop_width - 30; x += 41) {
                ASSERT_EQ(seen.pixels.at(x, y), pixel_of(c.bits, x % c.width, y % c.height)) << x << "," << y;
            }
        }
    } else {
        // Centred, the window is only as large as the picture: a 101 by 61 picture on a 1920 by
        // 1080 desktop spans (909, 509) to (1010, 570), the division rounding the offset down.
        const RECT centred{(desktop_width - c.width) / 2, (desktop_height - c.height) / 2,
                           (desktop_width - c.width) / 2 + c.width, (desktop_height - c.height) / 2 + c.height};
        expect_rect(seen.rect, centred);
        // Pixels are read relative to the window, so they compare with the picture's own
        // coordinates.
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

enum class backdrop { none, colour, bitmap_200_by_150 };

struct splash_case {
    const char* name;
    backdrop behind;
    int width;
    int height;
    int bits;
    bool centred;  // in the middle of its parent; otherwise at place
    RECT place;    // in the parent's client area
    POINT source;  // the splash pixel shown at the window's top left corner
};

class splash_test : public ::testing::TestWithParam<splash_case> {};

// The splash is a child of the background when there is one (else of the desktop): centred
// where it is smaller, as wide (high) as its parent and showing its middle where it is larger.
// The comment viewer shown over them is owned by the background, and owner-less without one.
TEST_P(splash_test, placed_in_its_parent_and_showing_its_middle) {
    const splash_case& c = GetParam();
    scratch_folder folder;
    const std::set<std::string> before = temporary_pictures();
    write_parcel(folder, [&](object_stream_writer& objects) {
        // A solid blue background (kind 0); the bitmap backdrop below is 200 by 150 so the last
        // two cases can be larger than it.
        if (c.behind == backdrop::colour) objects.colour_background(rgb(0, 0, 255), 0, 0);
        if (c.behind == backdrop::bitmap_200_by_150) {
            objects.bitmap_background(0, 0, memory_content(make_bitmap(200, 150, 24)));
        }
        objects.splash(0, memory_content(make_bitmap(c.width, c.height, c.bits)));
    });
    seen_window seen;
    RECT parent{};
    std::string parent_class;
    window_rule at_comment = when_control(comment_text)
                                 .call([&](const window_info& viewer) {
                                     seen = look_past(viewer, "ZtSplashClass");
                                     // The parent is read from the live window while the viewer
                                     // holds the run; with no background GA_PARENT gives the
                                     // desktop window, whose class is #32769.
                                     HWND splash = find_extractor_window("ZtSplashClass");
                                     if (splash == nullptr) return;
                                     HWND container = GetAncestor(splash, GA_PARENT);
                                     GetWindowRect(container, &parent);
                                     char name[64] = "";
                                     GetClassNameA(container, name, sizeof name);
                                     parent_class = name;
                                 })
                                 .click(IDOK);
    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder), {at_comment});

    expect_completed(folder, result);
    ASSERT_TRUE(seen.found) << "no ZtSplashClass window" << explain(result);
    EXPECT_EQ(parent_class, c.behind == backdrop::none ? "#32769" : "ZtBgClass");
    RECT place = c.place;
    // The expected place is worked out from the parent's size, e.g. 120 by 80 in a 1920 by 1080
    // parent gives left (1920 - 120) / 2 = 900 and top (1080 - 80) / 2 = 500.
    if (c.centred) {
        const int left = (parent.right - parent.left - c.width) / 2;
        const int top = (parent.bottom - parent.top - c.height) / 2;
        place = RECT{left, top, left + c.width, top + c.height};
    }
    // place is relative to the parent; shifting it by the parent's window origin gives screen
    // coordinates, as seen.rect has.
    OffsetRect(&place, parent.left, parent.top);
    expect_rect(seen.rect, place);
    // Every third pixel is compared against the picture shifted by source: the 300-wide splash in
    // the 200-wide parent shows picture columns 50 to 249, so window x 0 is picture x 50.
    for (int y = 0; y < seen.pixels.height(); y += 3) {
        for (int x = 0; x < seen.pixels.width(); x += 3) {
            ASSERT_EQ(seen.pixels.at(x, y), pixel_of(c.bits, x + c.source.x, y + c.source.y)) << x << "," << y;
        }
    }
    const window_info* viewer = nullptr;
    // The last first reading that has the comment control is taken as the viewer.
    for (const window_info* window : result.first_readings()) {
        if (window->control(comment_text) != nullptr) viewer = window;
    }
    ASSERT_NE(viewer, nullptr) << explain(result);
    // An empty owner_class means the viewer has no owner window.
    EXPECT_EQ(viewer->owner_class, c.behind == backdrop::none ? "" : "ZtBgClass") << explain(result);
    EXPECT_EQ(temporary_pictures(), before);
}

INSTANTIATE_TEST_SUITE_P(
    places, splash_test,
    ::testing::Values(splash_case{"on_the_desktop", backdrop::none, 120, 80, 24, true, {}, {0, 0}},
                      splash_case{"over_a_larger_background", backdrop::colour, 120, 80, 8, true, {}, {0, 0}},
                      splash_case{"wider_than_the_background", backdrop::bitmap_200_by_150, 300, 100, 8, false,
                                  {0, 25, 200, 125}, {50, 0}},
                      splash_case{"higher_than_the_background", backdrop::bitmap_200_by_150, 100, 300, 24, false,
                                  {50, 0, 150, 150}, {0, 75}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(metafile_test, drawn_over_the_background_and_its_files_removed) {
    scratch_folder folder;
    const std::set<std::string> before = temporary_pictures();
    const std::vector<std::uint8_t> metafile = red_metafile(folder);
    ASSERT_FALSE(metafile.empty());
    write_parcel(folder, [&](object_stream_writer& objects) {
        objects.colour_background(rgb(0, 0, 255), 0, 0);
        // The second metafile must replace this one: (350, 250), the centre of this rectangle, has
        // to stay blue, while (70, 60), inside the second's rectangle, turns red.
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
        // Bytes that are no enhanced metafile must not stop the run: it still completes, the
        // background stays blue where the picture would be, and no temporary file is left.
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
    // Starts from a valid 20 by 10, 8-bit bitmap so that each case differs from it in one place
    // only.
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

// No comment is written, so the run ends at the refused picture and done.txt must be missing.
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

// The changed offsets 14, 18, 34 and 46 are biSize, biWidth, biSizeImage and biClrUsed of the info
// header that follows the 14-byte file header; removing the last byte leaves the pixel bits one
// byte short.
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
