// Passwords as the extractor takes them, for pack and for list and test alike: the UTF-8
// argument converted to UTF-16, then white space normalised as the extractor normalises /p
// and the password dialog's entry (so a password packed with extra blanks can still be
// typed). The extractor converts through the ANSI code page of the machine it runs on; for
// ASCII passwords, and for any password whose characters that code page holds, the UTF-16
// text and therefore the key are the same.
//
// Where the password text comes from, in this order of precedence (the first one given
// wins; a key file given instead stops the search):
//   1. --password TEXT                 (visible in the process list and the shell history)
//   2. --password-file FILE or --password-fd N: the first line, without its line end
//   3. the environment variable ZENTREL_PASSWORD
//   4. a prompt on the terminal, without echo, when standard input is a terminal (twice
//      when a new password is chosen, and both must match)
// With none of them and no key file, the failure lists these ways.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/crypto/key_source.h"
#include "core/parcel/parcel_layout.h"
#include "core/parcel/parcel_reader.h"

namespace zentrel::cli {

// The longest password the extractor's dialog accepts, in UTF-16 code units.
constexpr std::size_t max_password_units = 512;

// The longest first line read from a password file, descriptor or terminal, in bytes: more
// than max_password_units characters of UTF-8 can take. Reading stops there, so a file
// without line ends (a device, a huge file) is refused instead of read without end.
constexpr std::size_t max_password_line_bytes = 4 * max_password_units;

// A password shorter than this many characters gets a warning from pack.
constexpr std::size_t recommended_password_characters = 12;

// The environment variable that may hold the password.
constexpr const char* password_variable = "ZENTREL_PASSWORD";

// The ways of giving the key as the command line has them. The password texts are secrets:
// wipe_credentials wipes them (the caller's scope guard calls it on every path).
struct credential_options {
    std::optional<std::string> password;       // --password
    std::optional<std::string> password_file;  // --password-file
    std::optional<int> password_fd;            // --password-fd
    std::optional<std::string> key_file;       // --key-file
};

// pack chooses a password (typed twice); list, test and extract use an existing one.
enum class password_purpose { existing, new_password };

// Fills options.password from the source of highest precedence when no key file is given.
// Throws usage_failure when nothing gives a key (listing the ways), when a password file or
// descriptor cannot be read, its first line is empty or too long, or the two typed passwords
// differ ("passwords do not match").
void resolve_password(credential_options& options, password_purpose purpose);

// Wipes options.password (the text, then the value).
void wipe_credentials(credential_options& options);

// Wipes the credentials it guards when it goes out of scope, on every path.
class credential_wiper {
public:
    explicit credential_wiper(credential_options& options) : options_(options) {}
    ~credential_wiper() { wipe_credentials(options_); }
    credential_wiper(const credential_wiper&) = delete;
    credential_wiper& operator=(const credential_wiper&) = delete;

private:
    credential_options& options_;
};

// The key of a parcel being read (list, test, extract) as the options give it, after
// resolve_password: the password, taken out of the options and held in UTF-16 until the
// reader takes it, or the one key file, whose refusal is the failure. A parcel that needs the
// other kind of key ends the command, saying which. What it holds is wiped when it goes.
class option_keys : public key_provider {
public:
    explicit option_keys(credential_options& options);
    ~option_keys();
    option_keys(const option_keys&) = delete;
    option_keys& operator=(const option_keys&) = delete;

    void password(std::u16string& text) override;
    std::unique_ptr<byte_source> next_key_file() override;
    void key_file_refused(message_id reason) override;

private:
    std::optional<std::string> key_file_;
    std::optional<std::u16string> password_;
};

// A parcel as list, test and extract open it: its digest checked (progress on the observer,
// which may be null), its layout read, and the kind of key it needs, raw keys and the invalid
// key id refused before any key is asked for.
struct opened_parcel {
    parcel_layout layout;
    key_source source;
};
opened_parcel open_parcel(byte_source& parcel, read_observer* observer);

// Throws usage_failure: text not UTF-8, or MSG_EMPTY_PASSWORD when nothing but white space.
std::u16string prepare_password(const std::string& argument);

// The number of characters (code points) of a UTF-16 text.
std::size_t character_count(const std::u16string& text);

// Overwrites a string's characters with zeros (the text, not just its length).
void wipe_string(std::u16string& text);
void wipe_string(std::string& text);

}  // namespace zentrel::cli

