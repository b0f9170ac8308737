// Secrets on the error paths: while the extractor's error box is up, the test reads the whole
// memory of the process and looks for the password (in the ANSI code page and as UTF-16), its
// key (the MD5 digest) and the DES key schedule made from it. None may be left: the run wipes
// them before it shows the error. The target directory, which the process must still hold,
// shows that the search sees the process's memory at all.
//
// A password given with /p also stands in the copies of the command line that the system
// keeps for the process (under Wine, several made at start-up). The extractor blanks the ones
// it can reach (GetCommandLine's and the C runtime's) but not the system's own, so the
// password is given with runs of blanks: the extractor's own copies hold it with single
// blanks (white space normalised), a form no copy of the command line has. Wine also keeps
// the last texts it formatted for its debug channels (quoted, as L"..."), window texts among
// them; such a copy belongs to the platform and is not counted.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/crypto/des_cipher.h"
#include "core/crypto/md5_digest.h"
#include "tests/e2e/driver/process_memory.h"
#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

// As given (on the command line or typed) and as the extractor takes it.
const std::string given_password = "Wipe  Me  7f3a9c  Horse  Battery";
const std::string password = "Wipe Me 7f3a9c Horse Battery";
const std::string given_wrong_password = "Not  The  Password  0c41  Staple";
const std::string wrong_password = "Not The Password 0c41 Staple";
const std::u16string title = u"Secret keeper 4711";

void add_key_patterns(const std::string& secret, std::vector<memory_pattern>& patterns) {
    std::vector<std::uint8_t> units;
    for (char c : secret) {
        units.push_back(static_cast<std::uint8_t>(c));
        units.push_back(0);
    }
    std::uint8_t digest[16];
    md5_digest(units.data(), static_cast<std::uint32_t>(units.size()), digest);
    patterns.push_back({"key (MD5 of the password)", std::vector<std::uint8_t>(digest, digest + 16)});
    des_schedule schedule;
    des_set_key(schedule, digest);
    const auto* rounds = reinterpret_cast<const std::uint8_t*>(&schedule);
    patterns.push_back({"key schedule, first rounds", std::vector<std::uint8_t>(rounds, rounds + 16)});
    patterns.push_back({"key schedule, last rounds", std::vector<std::uint8_t>(rounds + sizeof schedule - 16,
                                                                              rounds + sizeof schedule)});
    des_clear_key(schedule);
}

// A parcel of one file large enough to span several chunks, under the password.
std::vector<std::uint8_t> sound_parcel() {
    return make_parcel(password_key(std::u16string(password.begin(), password.end()), false), quick_options(title),
                       [](object_stream_writer& objects) {
                           objects.file(TAG_FILE_REPLACE, 0x20, parcel_times, u"User|big.bin",
                                        memory_content(noise(60000, 3)));
                       });
}

// The data is damaged in its second chunk and the digest made anew: the key is set and the
// extraction has begun when the damage is found.
std::vector<std::uint8_t> damaged_after_the_key() {
    std::vector<std::uint8_t> parcel = sound_parcel();
    parcel[header_offset_of(parcel) + 100 + 20000] ^= 0x5A;
    reseal(parcel);
    return parcel;
}

// A changed byte the digest does not cover any more: the integrity check fails before the
// key is made.
std::vector<std::uint8_t> failing_integrity() {
    std::vector<std::uint8_t> parcel = sound_parcel();
    parcel[header_offset_of(parcel) + 200] ^= 0x01;
    return parcel;
}

// A copy that Wine's debug formatting made: the text between L" and ".
bool is_debug_string_copy(DWORD process_id, const memory_hit& hit, std::size_t length) {
    HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, process_id);
    char around[2] = {};
    char after = 0;
    SIZE_T got = 0;
    const bool read = ReadProcessMemory(process, reinterpret_cast<LPCVOID>(hit.address - 2), around, 2, &got) &&
                      ReadProcessMemory(process, reinterpret_cast<LPCVOID>(hit.address + length), &after, 1, &got);
    CloseHandle(process);
    return read && around[0] == 'L' && around[1] == '"' && after == '"';
}

struct secrets_case {
    const char* what;
    std::function<std::vector<std::uint8_t>()> parcel;
    std::string given;     // as typed or given with /p
    std::string password;  // as the extractor takes it
    bool by_dialog;        // typed into the password dialog, else given with /p
};

std::vector<memory_pattern> password_patterns(const std::string& name, const std::string& text) {
    return {ansi_pattern(name + " (ANSI)", text),
            utf16_pattern(name + " (UTF-16)", std::wstring(text.begin(), text.end()))};
}

TEST(secrets, are_gone_from_memory_while_the_error_box_is_up) {
    const secrets_case cases[] = {
        {"damaged data after the key, password typed", damaged_after_the_key, given_password, password, true},
        {"wrong password typed", sound_parcel, given_wrong_password, wrong_password, true},
        {"damaged data after the key, /p", damaged_after_the_key, given_password, password, false},
        {"wrong password with /p", sound_parcel, given_wrong_password, wrong_password, false},
        {"integrity failure before the key, /p", failing_integrity, given_password, password, false},
    };
    for (const secrets_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_folder folder;
        const std::string sfx = folder / "secret.exe";
        write_file(sfx, c.parcel());
        std::vector<memory_pattern> patterns = password_patterns("password", c.password);
        if (c.by_dialog) {
            for (const memory_pattern& typed : password_patterns("password as typed", c.given)) patterns.push_back(typed);
        }
        add_key_patterns(c.password, patterns);
        const std::string target = folder / "out";
        patterns.push_back(ansi_pattern("target directory", target));

        run_options options;
        options.program = sfx;
        options.arguments = "/q /t " + quote_argument(target);
        if (c.by_dialog) {
            const std::wstring typed(c.given.begin(), c.given.end());
            options.rules.push_back(when_control(password_edit).set_text(password_edit, typed).click(IDOK));
        } else {
            options.arguments += " /p \"" + c.given + "\"";
        }
        std::vector<memory_hit> hits;
        DWORD process_id = 0;
        bool searched = false;
        options.rules.push_back(when_any_window().message_box().call([&](const window_info& box) {
            GetWindowThreadProcessId(box.handle, &process_id);
            hits = find_in_process_memory(process_id, patterns);
            for (memory_hit& hit : hits) {
                const bool typed = hit.name == "password as typed (ANSI)";
                if ((typed || hit.name == "password (ANSI)") &&
                    is_debug_string_copy(process_id, hit, (typed ? c.given : c.password).size())) {
                    hit.name = "platform's debug copy";
                }
            }
            searched = true;
        }).click(IDOK));
        const run_result result = run_sfx(options);

        EXPECT_EQ(result.exit_code, 1u) << explain(result);
        ASSERT_TRUE(searched) << explain(result);
        bool target_seen = false;
        for (const memory_hit& hit : hits) {
            if (hit.name == "target directory") target_seen = true;
            if (hit.name == "target directory" || hit.name == "platform's debug copy") continue;
            ADD_FAILURE() << hit.name << " left at 0x" << std::hex << hit.address;
        }
        EXPECT_TRUE(target_seen) << "the search did not see the process's memory";
    }
}

}  // namespace
}  // namespace zentrel::e2e
