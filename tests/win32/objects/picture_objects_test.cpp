// Picture objects carried out in-process through the real object parser and the run's
// extraction, with a real progress dialog: each kind says what it decrypts on the dialog's
// status line, and none leaves a "ZT-" temporary file behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/objects/object_stream.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/run/run_extraction.h"
#include "win32/run/run_progress.h"
#include "win32/run/run_state.h"
#include "win32/dialogs/progress_dialog_ids.h"
#include "tools/builder/object_stream_writer.h"
#include "tools/builder/parcel_builder.h"
#include "win32/dialogs/progress_dialog.h"
#include "win32/dialogs/screen_windows.h"
#include "tests/win32/temporary_pictures.h"

namespace zentrel {
namespace {

// A 2 x 2 bottom-up 24-bit bitmap file.
std::vector<std::uint8_t> tiny_bitmap() {
    std::vector<std::uint8_t> file(54 + 2 * 8, 0);
    // offset, value: file size, offset of the bits, header size, width, height
    const std::uint32_t fields[][2] = {
        {2, static_cast<std::uint32_t>(file.size())}, {10, 54}, {14, 40}, {18, 2}, {22, 2}};
    file[0] = 'B';
    file[1] = 'M';
    for (const auto& field : fields) std::memcpy(&file[field[0]], &field[1], 4);
    file[26] = 1;
    file[28] = 24;
    for (std::size_t i = 54; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 37);
    return file;
}

using testing_support::temporary_pictures;

struct picture_case {
    const char* name;
    std::function<void(object_stream_writer&)> write;
    const char* status;
};

class picture_objects_test : public testing::TestWithParam<picture_case> {
protected:
    static void SetUpTestSuite() {
        instance = GetModuleHandleW(nullptr);
        register_window_classes();
    }
    void TearDown() override {
        close_progress_dialog();
        release_metafile();
    }
};

TEST_P(picture_objects_test, shows_its_progress_text_and_leaves_no_temporary_file) {
    const std::set<std::string> before = temporary_pictures();
    quiet_mode = false;
    open_progress_dialog(100);
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(progress->window(), nullptr);

    memory_sink plaintext;
    object_stream_writer objects(plaintext);
    GetParam().write(objects);
    run_extraction extraction;
    object_parser parser(extraction.handler());
    parser.reset();
    parser.feed(plaintext.bytes.data(), plaintext.bytes.size());
    parser.check_end();
    release_metafile();  // what the end of a run does

    char status[100] = "";
    GetDlgItemTextA(progress->window(), IDC_PROGRESS_TEXT, status, sizeof status);
    EXPECT_STREQ(status, GetParam().status);
    EXPECT_EQ(temporary_pictures(), before);
}

INSTANTIATE_TEST_SUITE_P(
    kinds, picture_objects_test,
    testing::Values(
        picture_case{"bitmap_background",
                     [](object_stream_writer& objects) {
                         objects.bitmap_background(0, 0, memory_content(tiny_bitmap()));
                     },
                     "Decrypting screen background..."},
        picture_case{"metafile",
                     [](object_stream_writer& objects) {
                         objects.metafile(0, 0, 10, 10, 0, memory_content(std::vector<std::uint8_t>(64, 1)));
                     },
                     "Decrypting screen background..."},
        picture_case{"splash", [](object_stream_writer& objects) { objects.splash(0, memory_content(tiny_bitmap())); },
                     "Decrypting splash screen..."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentrel
