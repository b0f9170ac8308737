// The zentrel command-line tool: pack, keygen, list, test, extract.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "extract_command.h"
#include "failure_report.h"
#include "inspect_command.h"
#include "keygen_command.h"
#include "pack_command.h"
#include "tools/cli/version.h"
#include "tools/builder/key_file_writer.h"

namespace {

using namespace zentrel::cli;

// Help text for pack, followed by the credentials footer. It documents the directory walk and the
// manifest syntax that parse_manifest accepts, including the directive names, word counts and
// quoting rules.
const char* const pack_footer = R"TEXT(Source directory: every directory and file below SOURCE_DIR is packed under User|
(the directory the user extracts to), directories before their contents, names sorted.
Directories get attributes 0x10; files 0x01 (read-only) when the owner may not write
them, else 0x20 (archive); hidden and system are never set. Times: creation = last
modification (Linux keeps no creation time), last access, last write. A symbolic link is
packed as what it leads to, under its own name, when that lies inside SOURCE_DIR (with
--follow-links also outside); devices, pipes, sockets, loops of links, broken links and
names Windows cannot hold (also two names that differ only in case) are refused.

Manifest (--manifest FILE), for every other object: one directive per line, words
separated by blanks, "double quotes" around words with blanks ("" inside quotes is one
quote, "" alone an empty word), # starts a comment line, backslashes are literal. Host
files are relative to the manifest's directory. TARGET is a parcel path such as
User|docs\a.txt or ProgramFiles|App; ATTRIBUTES are hexadecimal (0x21).
  file SOURCE TARGET [ATTRIBUTES]            a file; the user is asked before replacing
  file-replace SOURCE TARGET [ATTRIBUTES]    a file that replaces an existing one unasked
  directory TARGET [ATTRIBUTES]              a directory (default attributes 0x10)
  shortcut LINK TARGET ARGUMENTS DESCRIPTION ICON
                                             a shortcut (LINK without .lnk; "" for none)
  comment FILE                               a comment to accept (UTF-8 text or RTF)
  colour-background FIRST SECOND GRADIENT    #RRGGBB colours; solid|horizontal|vertical
  bitmap-background tile|centre FILE         a .bmp screen background
  metafile LEFT TOP RIGHT BOTTOM FILE        an .emf drawn in that rectangle
  splash FILE                                a .bmp splash picture
  uninstall NAME PROGRAM [ATTRIBUTES]        the uninstall record (at most one)
Order in the parcel: comments, screen objects, the uninstall record, the source
directory, the manifest's files and directories, shortcuts, then the end tag.

Text files (--comment, comment): UTF-8, or RTF when they begin with {\rtf; stored as
UTF-16, plain text with CR LF line ends.
Passwords are taken as the extractor takes them: converted from UTF-8 to UTF-16, blanks
at both ends removed and inner runs of white space reduced to one blank; at most 512
characters.)TEXT";

// Footer shared by list and test, which both call run_inspect; extract has its own footer below.
const char* const inspect_footer = R"TEXT(The digest, the header, the key and every object are checked as the extractor checks
them; nothing is written. Exit status 0 when the parcel is sound; 1 with
"zentrel: <message> (<id>)" otherwise (the extractor's message and its id); 2 for
usage errors.)TEXT";

// Appended after the caller's sentence to the --password help of every subcommand, since each of
// them also accepts the password on the command line.
const char* const password_help =
    "Avoid it where others share the machine: the command line shows in the process list "
    "and stays in the shell history. Prefer the prompt, --password-file, --password-fd or ZENTREL_PASSWORD";

// The ways of giving the key; returns the --key-file option.
CLI::Option* add_credentials(CLI::App& command, credential_options& credentials, const char* password_use,
                             const char* key_file_help) {
    // Each option binds straight into a credential_options field. The choice among several
    // password sources is left to resolve_password, which main calls only after parsing has
    // succeeded.
    CLI::Option* password_option = command.add_option("--password", credentials.password,
                                                      std::string(password_use) + ". " + password_help)
                                       ->type_name("TEXT");
    CLI::Option* file_option =
        command.add_option("--password-file", credentials.password_file,
                           "Read the password from the first line of this file (the line end is not part of it)")
            ->type_name("FILE");
    CLI::Option* fd_option =
        command.add_option("--password-fd", credentials.password_fd,
                           "Read the password from the first line of this open file descriptor")
            ->type_name("N");
    CLI::Option* key_file_option =
        command.add_option("--key-file", credentials.key_file, key_file_help)->type_name("FILE");
    // A file and a descriptor cannot both be given, but --password may be combined with either
    // one. The order stated in credentials_footer then decides which source is used.
    file_option->excludes(fd_option);
    // The key file excludes every password source in both directions, so the conflict is reported
    // whichever of the two options is met first.
    for (CLI::Option* password_way : {password_option, file_option, fd_option}) {
        password_way->excludes(key_file_option);
        key_file_option->excludes(password_way);
    }
    // Returned so that pack can make --key-record depend on it; list, test and extract ignore it.
    return key_file_option;
}

// Parses --flags after CLI parsing. The 0x or 0X prefix is removed only when something follows it,
// so "0x" alone fails on the x. At most eight hex digits are accepted, which keeps the value
// within 32 bits, so std::stoul cannot overflow; for example "0x80000000" gives 2147483648. Any
// other text throws usage_failure.
std::uint32_t parse_hex_flags(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw usage_failure{"--flags takes a 32-bit hexadecimal number"};
    }
    return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
}

// Appended to the footer of every subcommand that takes credentials: pack, list, test and extract.
const char* const credentials_footer = R"TEXT(The password, when no key file is given, comes from the first of: --password,
--password-file or --password-fd, the environment variable ZENTREL_PASSWORD, a prompt on
the terminal (when standard input is one; the typed text is not shown). Without any of
them the command stops with exit status 2 and lists these ways.)TEXT";

// Footer for extract. It states the target directory, overwrite, skipping and exit-status rules
// that run_extract is expected to follow.
const char* const extract_footer = R"TEXT(Unpacks the parcel as the extractor does (the same checks, names and order), into DIR:
-C DIR is made with its missing parents and may hold files already; without it a new
directory named after the parcel (photos.exe: ./photos; a name without .exe gets .files
added), which must not exist or be empty. A target the run made is removed again when
the run fails before anything is put in it.
User| and paths without an ID go to DIR; every other directory ID to DIR/<ID name>/
(Windows| to DIR/Windows/), absolute paths to DIR/<drive letter>/ (C:\x to DIR/C/x), each
with one warning on stderr, or skipped with --only-user. Nothing is written outside DIR:
names the extractor refuses are refused, and no symbolic link below DIR is followed.
Each file is written under a temporary name beside it and moved into place when
complete, with its last write and access times; read-only files get no write bits, other
files and directories the modes of new ones (umask). Shortcuts, screen pictures and the
uninstaller are skipped ("skipped: ..." on stderr); comments are printed on stdout with
--show-comments, else skipped.
--overwrite for existing files of "file" objects: ask (default; on a terminal: y(es),
n(o), a(ll), N(one), q(uit); without a terminal as never, with a note), never (kept,
"skipped: ... (exists, kept)"), always. "file-replace" objects replace without asking.
Exit status 0 when the whole parcel is extracted (skipped objects included); 1 with
"zentrel: <message> (<id>)" and "zentrel: failed at <object>" otherwise (files already
in place stay; no half-written file is left); 2 for usage errors.)TEXT";

}  // namespace

// Builds one CLI11 subcommand per command, each bound to its own options struct, then parses the
// arguments. It then runs the single chosen command inside run_reported. Parse errors are handled
// here and never reach run_reported.
int main(int argc, char** argv) {
    CLI::App app{"zentrel: builds encrypted self-extracting parcels for the Zentrel extractor, makes key\n"
                 "files, lists and tests parcels, and extracts them natively.",
                 "zentrel"};
    // Exactly one subcommand must be named. This is what lets the dispatch at the end reach test
    // as its last case without checking for it.
    app.require_subcommand(1);
    app.failure_message(CLI::FailureMessage::help);
    // The version flag raises a parse exception with exit code 0. The catch below hands that
    // exception to app.exit, which prints the version text.
    app.set_version_flag("--version", std::string("zentrel ") + ZENTREL_VERSION_TEXT,
                         "Print the version (the extractor's too) and exit");

    // List and test keep separate structs because both subcommands bind options of the same names
    // into their own storage; only the chosen subcommand's struct is filled.
    pack_options pack;
    inspect_options list;
    inspect_options test;
    // This is the only difference between the two: test runs the same inspection without printing
    // any objects.
    test.print_objects = false;
    // The password texts are wiped however main ends.
    const credential_wiper pack_wiper(pack.credentials);
    const credential_wiper list_wiper(list.credentials);
    const credential_wiper test_wiper(test.credentials);
    // --flags is kept as text and converted only after parsing, inside run_reported, so a bad
    // value is reported like the other command failures.
    std::string pack_flags;
    CLI::App* pack_command = app.add_subcommand("pack", "Build a parcel from a directory (and a manifest)");
    pack_command->add_option("--stub", pack.stub,
                             "The extractor the parcel is appended to (default: zentrel-sfx.exe beside this "
                             "program, else ../share/zentrel/ from it)")
        ->type_name("FILE");
    CLI::Option* pack_key_file =
        add_credentials(*pack_command, pack.credentials, "Encrypt with a key derived from this password",
                        "Encrypt with a record of this key file (made by keygen)");
    // Record numbers start at 1. The upper bound matches keygen's --records, so any record keygen
    // writes can be selected here. needs() makes this option an error without --key-file.
    pack_command->add_option("--key-record", pack.key_record, "Which record of the key file, from 1 (default 1)")
        ->check(CLI::Range(1u, zentrel::max_key_file_records))
        ->needs(pack_key_file);
    // --mode is free text here; CLI parsing does not check whether it names a known mode.
    pack_command->add_option("--mode", pack.mode, "Block mode: ecb, cbc (default), cfb or ofb")->type_name("MODE");
    pack_command->add_option("--title", pack.title, "Caption of the extractor's windows (79 characters shown)");
    pack_command->add_option("--comment", pack.comment_file,
                             "A comment shown and to be accepted before the key is asked for (sets flag bit 31)")
        ->type_name("FILE");
    pack_command->add_option("--manifest", pack.manifest, "Further objects, one directive per line (see below)")
        ->type_name("FILE");
    pack_command->add_flag("--no-summary", pack.no_summary, "No summary at the end of extraction (flag bit 3)");
    pack_command->add_flag("--case-insensitive", pack.case_insensitive,
                           "Password letters A-Z count as a-z (flag bit 4)");
    pack_command->add_flag("--second-summary", pack.second_summary, "The second summary dialog (flag bit 18)");
    pack_command->add_flag("--check-privileges", pack.check_privileges,
                           "Warn unless the user is an administrator (flag bit 20)");
    pack_command->add_flag("--ask-target", pack.ask_target,
                           "Ask for the target directory when /t is not given (flag bit 29)");
    // Converted by parse_hex_flags only when it is given. The bits are ORed in alongside the bits
    // set by the named flags above.
    pack_command->add_option("--flags", pack_flags, "Further header flag bits, hexadecimal, ORed in")
        ->type_name("HEX");
    // Not range-checked at parse time, so any value passes the command line.
    pack_command->add_option("--block-length", pack.block_length,
                             "Cipher parameter P1, the block length (8; anything else makes a parcel the "
                             "extractor refuses)");
    pack_command->add_option("--param0", pack.param0, "Cipher parameter P0, stored, not interpreted (default 7)");
    pack_command->add_option("--param2", pack.param2, "Cipher parameter P2, stored, not interpreted (default 16)");
    pack_command->add_option("--param3", pack.param3, "Cipher parameter P3, stored, not interpreted (default 1)");
    // 0 is reachable only by giving it explicitly. Without the option, the help states a random
    // value from 1 to 33, or 1 with --deterministic.
    pack_command->add_option("--start-offset", pack.start_offset,
                             "Bytes of random filler in front of the objects (default random 1..33)")
        ->check(CLI::Range(0u, 33u));
    pack_command->add_flag("--deterministic", pack.deterministic,
                           "Fixed start offset (1 unless given) and filler: the same input gives the same bytes");
    pack_command->add_option("--key-id", pack.key_id,
                             "Store this key identifier in the header instead (32 hex digits; for tests)")
        ->type_name("HEX");
    // CLI11 rejects any level outside 0 to 9 while parsing, before any file is read.
    pack_command->add_option("--level", pack.level, "zlib compression level 0..9 (default 9)")
        ->check(CLI::Range(0, 9));
    pack_command->add_flag("--no-end", pack.no_end, "Leave out the end tag after the last object (for tests)");
    // The output is required. SOURCE_DIR below is a positional that is not marked required.
    pack_command->add_option("-o,--output", pack.output, "The parcel to write")->required()->type_name("OUT");
    pack_command->add_flag("--follow-links", pack.follow_links,
                           "Also pack what symbolic links outside SOURCE_DIR lead to (never a device, pipe or "
                           "socket)");
    pack_command->add_option("SOURCE_DIR", pack.source_dir, "The directory whose contents are packed under User|");
    pack_command->add_flag("-q,--quiet", pack.quiet, "No progress bar and no summary line on standard error");
    pack_command->footer(std::string(pack_footer) + "\n\n" + credentials_footer);

    keygen_options keygen;
    CLI::App* keygen_command = app.add_subcommand("keygen", "Make a key file of random key records");
    keygen_command->add_option("-o,--output", keygen.output, "The key file to write")->required()->type_name("FILE");
    keygen_command->add_option("--records", keygen.records, "Number of key records (default 1)")
        ->check(CLI::Range(1u, zentrel::max_key_file_records));
    // Without --force, write_new_key_file turns an existing file into a tool_failure instead of
    // replacing it.
    keygen_command->add_flag("--force", keygen.force, "Replace an existing file");
    keygen_command->footer("Identifiers and key data come from the system's random source. Each record is one\n"
                           "key: pack --key-file FILE --key-record N uses record N.");

    // list and test share the credential options and the required PARCEL positional. list adds
    // --json, and test adds --quiet.
    CLI::App* list_command = app.add_subcommand("list", "Check a parcel and list its header and every object");
    add_credentials(*list_command, list.credentials, "The parcel's password",
                    "A key file holding the parcel's key record");
    list_command->add_option("PARCEL", list.parcel, "The parcel (the extractor with its data)")->required();
    // The help promises the document only for a sound parcel, so a script gets either a whole
    // document or a failure status.
    list_command->add_flag("--json", list.json,
                           "One JSON document instead of lines: {\"header\": {...}, \"objects\": [{\"kind\": ...}, "
                           "...], \"total\": {...}}, printed only when the whole parcel is sound");
    list_command->footer(std::string(inspect_footer) +
                         "\n\nOutput: the header (title=, flags=, cipher=, key=, header-comment with its text),\n"
                         "then one line per object: its kind (directory, file, file-replace, uninstall, shortcut,\n"
                         "comment, colour-background, bitmap-background, metafile, splash), name=value fields\n"
                         "(attributes in hex, size and compressed in bytes, times ISO 8601 UTC), the path or\n"
                         "name last; a shortcut's other strings and texts (\"  | \") on indented lines; then\n"
                         "\"total directories=N files=N bytes=N\".\n\n" + credentials_footer);

    CLI::App* test_command = app.add_subcommand("test", "Check a parcel completely and print OK");
    add_credentials(*test_command, test.credentials, "The parcel's password",
                    "A key file holding the parcel's key record");
    test_command->add_option("PARCEL", test.parcel, "The parcel (the extractor with its data)")->required();
    test_command->add_flag("-q,--quiet", test.quiet, "No progress bar and no summary line on standard error");
    test_command->footer(std::string(inspect_footer) + "\n\n" + credentials_footer);

    extract_options extract;
    // Declared after extract, as each wiper is after its struct, so it is destroyed first, while
    // the password strings it wipes still exist.
    const credential_wiper extract_wiper(extract.credentials);
    CLI::App* extract_command = app.add_subcommand("extract", "Unpack a parcel into a directory (natively, no Wine)");
    add_credentials(*extract_command, extract.credentials, "The parcel's password",
                    "A key file holding the parcel's key record");
    extract_command->add_option("-C,--directory", extract.directory, "The target directory (see below)")
        ->type_name("DIR");
    // IsMember limits --overwrite to the three words at parse time; without the option,
    // extract.overwrite keeps its default.
    extract_command->add_option("--overwrite", extract.overwrite, "Existing files: ask (default), never or always")
        ->check(CLI::IsMember({"ask", "never", "always"}))
        ->type_name("WHEN");
    extract_command->add_flag("--only-user", extract.only_user,
                              "Skip objects outside User| (other directory IDs, absolute paths)");
    extract_command->add_flag("--show-comments", extract.show_comments, "Print the comments on stdout");
    extract_command->add_flag("-q,--quiet", extract.quiet, "No progress bar and no summary line on standard error");
    extract_command->add_option("PARCEL", extract.parcel, "The parcel (the extractor with its data)")->required();
    extract_command->footer(std::string(extract_footer) + "\n\n" + credentials_footer);

    // A ParseError with exit code 0 stands for --help or --version, and app.exit prints the
    // matching text and returns its status. Any other parse error prints one line on stderr and
    // returns the usage status, before any password is asked for.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);
        std::fprintf(stderr, "zentrel: %s\nRun with --help for more information.\n", error.what());
        return EXIT_STATUS_USAGE;
    }

    // All command work runs inside run_reported, which handles the failures the commands throw.
    // The checks go pack, keygen, list, extract. Because exactly one subcommand is required,
    // falling past them means test was chosen.
    return run_reported([&]() -> int {
        if (*pack_command) {
            if (!pack_flags.empty()) pack.extra_flags = parse_hex_flags(pack_flags);
            // Pack asks for a new password, while list, extract and test ask for an existing one.
            // Resolving happens only here, so no prompt appears for a command line that failed to
            // parse.
            resolve_password(pack.credentials, password_purpose::new_password);
            return run_pack(pack);
        }
        // keygen takes no credentials, so nothing is resolved before it runs.
        if (*keygen_command) return run_keygen(keygen);
        if (*list_command) {
            resolve_password(list.credentials, password_purpose::existing);
            return run_inspect(list);
        }
        if (*extract_command) {
            resolve_password(extract.credentials, password_purpose::existing);
            return run_extract(extract);
        }
        resolve_password(test.credentials, password_purpose::existing);
        return run_inspect(test);
    });
}
