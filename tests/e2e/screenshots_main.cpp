// Renders the extractor's dialogs to bitmap files for the documentation: runs built parcels
// through the UI driver, and when a dialog has settled, copies its rectangle of the screen
// into a 24-bit .bmp named after the dialog. Not a test: `./run screenshots` builds and runs
// it and converts the bitmaps to PNG.
//
//   sfx_screenshots <output folder>
//
// A dialog that the extractor of this build does not show yet is reported and skipped; the
// program fails only when a run could not be driven or a bitmap could not be written.
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/driver/screen_capture.h"
#include "tests/e2e/sfx_fixture.h"
#include "tools/builder/key_file_writer.h"

namespace zentrel::e2e {
namespace {

// Controls that tell the dialogs of other helpers' parts apart (no shared header yet).
constexpr int about_help_line = 5510;
constexpr int target_tree = 5410;

const std::u16string title = u"Zentrel Sample";

std::string output_folder;
std::set<std::string> taken;
bool failed = false;

void write_u16(std::FILE* file, std::uint16_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    std::fwrite(bytes, 1, 2, file);
}

void write_u32(std::FILE* file, std::uint32_t value) {
    write_u16(file, static_cast<std::uint16_t>(value));
    write_u16(file, static_cast<std::uint16_t>(value >> 16));
}

// The grabbed pixels as a 24-bit bitmap file: bottom-up rows, each padded to four bytes,
// behind the file and info headers.
bool write_bitmap(const std::string& path, const screen_grab& picture) {
    const int width = picture.width();
    const int height = picture.height();
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t image_size = stride * static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> rows(image_size, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = &rows[stride * static_cast<std::uint32_t>(height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            const std::uint32_t colour = picture.at(x, y);
            row[3 * x] = static_cast<std::uint8_t>(colour >> 16);  // blue, green, red
            row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(colour);
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    write_u16(file, 0x4D42);  // "BM"
    write_u32(file, 14 + 40 + image_size);
    write_u32(file, 0);
    write_u32(file, 14 + 40);
    write_u32(file, 40);
    write_u32(file, static_cast<std::uint32_t>(width));
    write_u32(file, static_cast<std::uint32_t>(height));
    write_u16(file, 1);
    write_u16(file, 24);
    write_u32(file, BI_RGB);
    write_u32(file, image_size);
    write_u32(file, 2835);  // 72 dpi
    write_u32(file, 2835);
    write_u32(file, 0);
    write_u32(file, 0);
    const bool written = std::fwrite(rows.data(), 1, image_size, file) == image_size;
    return std::fclose(file) == 0 && written;
}

// The window's rectangle of the screen as a bitmap file.
bool capture_window(HWND window, const std::string& path) {
    RECT rect;
    if (!GetWindowRect(window, &rect)) return false;
    const screen_grab picture = grab_screen(rect);
    return !picture.pixels.empty() && write_bitmap(path, picture);
}

// A rule action that saves the matched window as <name>.bmp, once per name.
std::function<void(const window_info&)> shoot(const std::string& name) {
    return [name](const window_info& window) {
        if (taken.count(name) != 0) return;
        const std::string path = output_folder + "\\" + name + ".bmp";
        if (capture_window(window.handle, path)) {
            taken.insert(name);
            std::printf("%s: %s\n", name.c_str(), to_utf8(window.caption).c_str());
        } else {
            std::printf("%s: cannot capture the window (error %lu)\n", name.c_str(), GetLastError());
            failed = true;
        }
    };
}

// The driver reads a window once it has settled; a short pause more lets it finish painting.
window_rule shot(window_rule rule, const std::string& name) { return rule.pause(300).call(shoot(name)); }

void write_one_file(object_stream_writer& objects) {
    objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|readme.txt",
                 memory_content(bytes_of("Hello from Zentrel.\r\n")));
}

void run_scene(const char* scene, const std::string& program, const std::string& arguments,
               std::vector<window_rule> rules) {
    run_options options;
    options.program = program;
    options.arguments = arguments;
    options.environment.push_back({"ZTDEFKEY", std::nullopt});
    options.rules = std::move(rules);
    // Progress dialogs go away by themselves; the default answer (Cancel) would stop the run.
    options.rules.push_back(when_control(progress_bar).repeating().leave_alone());
    options.timeout_ms = 60000;
    run_result result = run_program(options);
    if (!result.started || result.timed_out) {
        std::printf("%s: the run could not be driven\n%s\n", scene, result.log.c_str());
        failed = true;
    }
    if (std::getenv("ZENTREL_E2E_VERBOSE")) std::printf("%s\n", result.log.c_str());
}

std::string target_of(const scratch_folder& folder) { return quote_argument(folder / "out"); }

void password_scene() {
    scratch_folder folder;
    const std::string program = folder / "sample.exe";
    write_file(program, make_parcel(password_key(u"secret", false), quick_options(title), write_one_file));
    run_scene("password", program, "/q /t " + target_of(folder),
              {shot(when_caption(L"Password").has_control(password_edit).set_text(password_edit, L"secret"), "password")
                   .click(IDOK)});
}

void overwrite_scene() {
    scratch_folder folder;
    const std::string program = folder / "sample.exe";
    write_file(program, make_parcel(password_key(u"pw", false), quick_options(title), write_one_file));
    CreateDirectoryA((folder / "out").c_str(), nullptr);
    write_file(folder / "out\\readme.txt", bytes_of("old"));
    run_scene("overwrite_prompt", program, "/q /p pw /t " + target_of(folder),
              {shot(when_control(overwrite_text), "overwrite_prompt").click(overwrite_replace)});
}

void key_file_scene() {
    scratch_folder folder;
    const std::string program = folder / "sample.exe";
    const std::string keys = folder / "sample.kf";
    key_file file = generate_key_file(1);
    write_key_file(keys, file);
    write_file(program, make_parcel(key_record_key(file.file_id, file.records[0].id, file.records[0].data),
                                    quick_options(title), write_one_file));
    run_scene("key_file_dialog", program, "/q /t " + target_of(folder),
              {shot(when_caption(L"Select Key File"), "key_file_dialog").pick_file(keys)});
}

void privilege_scene() {
    scratch_folder folder;
    const std::string program = folder / "sample.exe";
    parcel_options options = quick_options(title);
    options.flags = FLAG_CHECK_PRIVILEGES;
    write_file(program, make_parcel(password_key(u"pw", false), options, write_one_file));
    run_scene("privilege_warning", program, "/q /p pw /t " + target_of(folder),
              {shot(when_caption(L"Insufficient Privileges"), "privilege_warning").click(IDCANCEL)});
}

// Without /q: the header comment, the progress of both phases (a file large enough to be
// seen) and the summary.
void full_run_scene() {
    scratch_folder folder;
    const std::string program = folder / "sample.exe";
    parcel_options options = quick_options(title);
    options.header_comment = u"This sample parcel holds a read-me file and a large data file.\r\n\r\n"
                             u"Press Continue to extract them.";
    const std::vector<std::uint8_t> data = noise(24u << 20, 7);
    write_file(program, make_parcel(password_key(u"pw", false), options, [&](object_stream_writer& objects) {
        write_one_file(objects);
        objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|data\\sample.bin", memory_content(data));
    }));
    run_scene("full_run", program, "/p pw /t " + target_of(folder),
              {shot(when_control(comment_text), "comment_viewer").click(IDOK),
               shot(when_control(summary_cipher), "summary").click(IDOK),
               when_control(progress_bar).call(shoot("progress"))});
}

void target_directory_scene() {
    scratch_folder folder;
    const std::string program = folder / "sample.exe";
    write_file(program, make_parcel(password_key(u"pw", false), quick_options(title), write_one_file));
    run_scene("target_directory", program, "/q /p pw",
              {shot(when_control(target_tree).pause(700), "target_directory").click(IDCANCEL)});
}

void about_scene() {
    scratch_folder folder;
    const std::string program = folder / "sample.exe";
    write_file(program, make_parcel(password_key(u"pw", false), quick_options(title), write_one_file));
    run_scene("about_box", program, "/h", {shot(when_control(about_help_line), "about_box").click(IDOK)});
}

void error_scene() {
    scratch_folder folder;
    const std::string program = folder / "sample.exe";
    write_file(program, make_parcel(password_key(u"pw", false), quick_options(title), write_one_file));
    run_scene("error_message", program, "/q /p wrong /t " + target_of(folder),
              {shot(when_message(L""), "error_message").click(IDOK)});
}

}  // namespace
}  // namespace zentrel::e2e

int main(int argc, char** argv) {
    using namespace zentrel::e2e;
    if (argc != 2) {
        std::fprintf(stderr, "usage: sfx_screenshots <output folder>\n");
        return 2;
    }
    output_folder = argv[1];
    CreateDirectoryA(output_folder.c_str(), nullptr);
    password_scene();
    overwrite_scene();
    key_file_scene();
    privilege_scene();
    full_run_scene();
    target_directory_scene();
    about_scene();
    error_scene();
    for (const char* name : {"password", "overwrite_prompt", "key_file_dialog", "privilege_warning", "progress",
                             "comment_viewer", "summary", "target_directory", "about_box", "error_message"}) {
        if (taken.count(name) == 0) std::printf("%s: not shown by this build\n", name);
    }
    return failed ? 1 : 0;
}
