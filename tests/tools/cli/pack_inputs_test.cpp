// What pack takes from its source folder and how it writes its output: symbolic links are
// packed as what they lead to only inside the source folder (or with --follow-links), a
// device, pipe or socket is never read (a run that would hang is stopped by the time limit
// and fails the test), names Windows would merge by case are refused, and a link planted
// where the parcel goes is never written through.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "tests/tools/cli/cli_runner.h"

namespace {

using namespace cli_test;

// Longer than any pack of these small trees takes, even on a busy machine.
constexpr int time_limit = 60;

// Lists only the names directly in the directory, not below it. Comparing two such sets shows
// whether a run left a new file behind.
std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

// A socket file at path, kept while the object lives.
class bound_socket {
public:
    // Binding an AF_UNIX socket creates the socket file at the path. `sun_path` has a fixed size,
    // so a longer path is never bound. The name is copied without a terminator, relying on the
    // zeroed address.
    explicit bound_socket(const fs::path& path) {
        descriptor_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = path.string();
        if (descriptor_ >= 0 && name.size() < sizeof address.sun_path) {
            name.copy(address.sun_path, name.size());
            bound_ = ::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        }
    }
    // Closing the descriptor does not delete the socket file. The test removes it with the
    // "outside" folder.
    ~bound_socket() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    bool bound() const { return bound_; }

private:
    int descriptor_ = -1;
    bool bound_ = false;
};

class pack_inputs : public ::testing::Test {
protected:
    // Also called again inside the case loops to restore the tree after a case removed it.
    // "outside" and stub.exe are simply rewritten.
    void SetUp() override {
        write_text(dir_ / "stub.exe", "MZ stub");
        fs::create_directories(dir_ / "tree/data/deeper");
        fs::create_directories(dir_ / "outside");
        write_text(dir_ / "tree/data/a.txt", "alpha");
        write_text(dir_ / "tree/data/deeper/b.txt", "bravo bravo");
        write_text(dir_ / "outside/secret.txt", "not in the tree");
    }

    run_result pack(const std::string& options = "") {
        // The time limit stops a pack that blocks on reading a pipe or device instead of letting
        // the suite hang. The run then ends with status 124.
        return run_zentrel(dir_.path(), "pack --stub stub.exe --password pw -o out.exe tree " + options, time_limit);
    }

    // path=size of every file, path=dir for every directory.
    std::map<std::string, std::string> listing() {
        // Keyed by packed path, so order does not matter, and the map comparison fails on any
        // extra or missing entry.
        const run_result list = run_zentrel(dir_.path(), "list --password pw out.exe");
        EXPECT_EQ(list.status, 0) << list.err;
        std::map<std::string, std::string> found;
        for (const listed_object& object : parse_listing(list.out)) {
            if (object.kind == "file") found[object.field("path")] = object.field("size");
            if (object.kind == "directory") found[object.field("path")] = "dir";
        }
        return found;
    }

    scratch_dir dir_;
};

struct packed_link_case {
    const char* what;
    std::function<void(const fs::path& dir)> make;
    const char* options;
    std::map<std::string, std::string> adds;  // to the plain tree's listing
};

TEST_F(pack_inputs, links_are_packed_as_what_they_lead_to_under_their_own_name) {
    // Packed names carry the "User|" prefix and backslash separators. The tree folder itself is
    // the root and is not listed.
    const std::map<std::string, std::string> plain = {{"User|data", "dir"},
                                                      {"User|data\\a.txt", "5"},
                                                      {"User|data\\deeper", "dir"},
                                                      {"User|data\\deeper\\b.txt", "11"}};
    const packed_link_case cases[] = {
        {"a link to a file inside", [](const fs::path& dir) { fs::create_symlink("data/a.txt", dir / "tree/alias"); },
         "", {{"User|alias", "5"}}},
        {"a link to a link to a file inside",
         [](const fs::path& dir) {
             fs::create_symlink("a.txt", dir / "tree/data/first");
             fs::create_symlink("data/first", dir / "tree/second");
         },
         "", {{"User|data\\first", "5"}, {"User|second", "5"}}},
        {"a link to a directory inside",
         [](const fs::path& dir) { fs::create_directory_symlink("../data/deeper", dir / "tree/data/linked"); }, "",
         {{"User|data\\linked", "dir"}, {"User|data\\linked\\b.txt", "11"}}},
        {"a link from outside back inside",
         [](const fs::path& dir) { fs::create_symlink((dir / "tree/data/a.txt").string(), dir / "tree/absolute"); },
         "", {{"User|absolute", "5"}}},
        {"a link to a file outside, followed",
         [](const fs::path& dir) { fs::create_symlink("../outside/secret.txt", dir / "tree/secret"); },
         "--follow-links", {{"User|secret", "15"}}},
        {"a link to a directory outside, followed",
         [](const fs::path& dir) { fs::create_directory_symlink("../outside", dir / "tree/out"); }, "--follow-links",
         {{"User|out", "dir"}, {"User|out\\secret.txt", "15"}}},
    };
    for (const packed_link_case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(dir_.path());
        const run_result result = pack(c.options);
        ASSERT_EQ(result.status, 0) << result.err;
        // Each case adds its link under the link's own name, with the target's size. For example,
        // alias gives 5, the size of a.txt. A link to a link also lists the inner link, which is
        // itself inside the tree.
        std::map<std::string, std::string> expected = plain;
        expected.insert(c.adds.begin(), c.adds.end());
        EXPECT_EQ(listing(), expected);
        // Each case starts from the plain tree. out.exe is left and is replaced by the next pack.
        fs::remove_all(dir_ / "tree");
        SetUp();
    }
}

struct refused_case {
    const char* what;
    // Makes what is refused; false when the system cannot make it here.
    std::function<bool(const fs::path& dir)> make;
    const char* options;
    std::vector<std::string> says;  // parts of the error line
};

bool link(const std::string& target, const fs::path& at) {
    fs::create_symlink(target, at);
    return true;
}

TEST_F(pack_inputs, what_cannot_be_packed_safely_is_refused_with_its_path) {
    // Declared outside the cases so the socket file stays bound during the pack. It is reset after
    // each case.
    std::unique_ptr<bound_socket> socket;
    const refused_case cases[] = {
        {"a link to a file outside", [](const fs::path& dir) { return link("../../outside/secret.txt", dir / "tree/data/s"); },
         "",
         {"refusing symbolic link tree/data/s -> ../../outside/secret.txt: it points outside the source folder; "
          "--follow-links to pack it"}},
        {"a link to a directory outside", [](const fs::path& dir) { return link("/", dir / "tree/root"); }, "",
         {"refusing symbolic link tree/root -> /: it points outside the source folder"}},
        {"a link to /dev/zero", [](const fs::path& dir) { return link("/dev/zero", dir / "tree/zero"); },
         "--follow-links", {"cannot pack tree/zero", "not a plain file or directory"}},
        {"a link to a pipe outside",
         [](const fs::path& dir) {
             // `mkfifo` can fail on some file systems. The case then returns false and is reported
             // as a fixture failure.
             return ::mkfifo((dir / "outside/pipe").c_str(), 0600) == 0 && link("../outside/pipe", dir / "tree/pipe");
         },
         "--follow-links", {"cannot pack tree/pipe", "not a plain file or directory"}},
        {"a pipe inside", [](const fs::path& dir) { return ::mkfifo((dir / "tree/data/pipe").c_str(), 0600) == 0; },
         "--follow-links", {"cannot pack tree/data/pipe", "not a plain file or directory"}},
        {"a link to a socket",
         [&socket](const fs::path& dir) {
             socket.reset(new bound_socket(dir / "outside/socket"));
             return socket->bound() && link("../outside/socket", dir / "tree/socket");
         },
         "--follow-links", {"cannot pack tree/socket", "not a plain file or directory"}},
        {"a broken link", [](const fs::path& dir) { return link("nowhere", dir / "tree/data/broken"); },
         "--follow-links", {"cannot pack tree/data/broken", "a broken symbolic link to nowhere"}},
        {"two links leading to each other",
         [](const fs::path& dir) { return link("two", dir / "tree/one") && link("one", dir / "tree/two"); },
         "--follow-links", {"cannot pack tree/one", "a loop of symbolic links"}},
        {"a link to the source folder", [](const fs::path& dir) { return link("../..", dir / "tree/data/deeper/top"); },
         "", {"cannot pack tree/data/deeper/top", "(a loop)"}},
        {"links between two folders",
         [](const fs::path& dir) {
             fs::create_directories(dir / "tree/x");
             fs::create_directories(dir / "tree/y");
             return link("../y", dir / "tree/x/to-y") && link("../x", dir / "tree/y/to-x");
         },
         "", {"cannot pack tree/x/to-y/to-x", "(a loop)"}},
        {"two files differing in case",
         [](const fs::path& dir) {
             write_text(dir / "tree/data/Readme.txt", "1");
             write_text(dir / "tree/data/README.TXT", "2");
             return true;
         },
         "", {"cannot pack tree/data/Readme.txt", "differs only in case from tree/data/README.TXT"}},
        {"a file and a folder differing in case",
         [](const fs::path& dir) {
             write_text(dir / "tree/DATA", "1");
             return true;
         },
         "", {"cannot pack tree/data", "differs only in case from tree/DATA"}},
        {"letters beyond ASCII differing in case",  // é and É, ж and Ж
         [](const fs::path& dir) {
             write_text(dir / "tree/data/caf\xc3\xa9-\xd0\xb6", "1");
             write_text(dir / "tree/data/CAF\xc3\x89-\xd0\x96", "2");
             return true;
         },
         "", {"cannot pack tree/data/caf\xc3\xa9-\xd0\xb6", "differs only in case"}},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fixture the system cannot make records a failure and skips only this case.
        if (!c.make(dir_.path())) {
            ADD_FAILURE() << "cannot make the fixture";
            continue;
        }
        const std::set<std::string> before = names_in(dir_.path());
        const run_result result = pack(c.options);
        EXPECT_EQ(result.status, 1) << result.err;  // 124: stopped by the time limit
        // Each expected fragment must appear in stderr, which names the path as given under the
        // source folder.
        for (const std::string& part : c.says) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
        // Unchanged names prove that neither out.exe nor a temporary file was left.
        EXPECT_EQ(names_in(dir_.path()), before);  // no parcel, no temporary file
        // The socket is closed before "outside" is removed, and both folders are rebuilt for the
        // next case.
        socket.reset();
        fs::remove_all(dir_ / "tree");
        fs::remove_all(dir_ / "outside");
        SetUp();
    }
}

// Names that differ only in what Windows keeps apart are packed side by side.
TEST_F(pack_inputs, names_that_differ_beyond_case_are_packed) {
    write_text(dir_ / "tree/data/a.txt.bak", "1");
    write_text(dir_ / "tree/data/\xc3\x9f", "2");  // ß: no single uppercase letter
    write_text(dir_ / "tree/data/ss", "3");
    // Pack must accept all three names, so the case check must not fold ß into ss, or a.txt.bak
    // into a.txt.
    ASSERT_EQ(pack().status, 0);
    const std::map<std::string, std::string> found = listing();
    EXPECT_EQ(found.count("User|data\\a.txt.bak"), 1u);
    EXPECT_EQ(found.count("User|data\\\xc3\x9f"), 1u);
    EXPECT_EQ(found.count("User|data\\ss"), 1u);
}

struct planted_case {
    const char* what;
    const char* planted;  // the name of the planted link
};

// A link at the output's name is replaced by the parcel, and one at the name earlier versions
// wrote to first is left alone: nothing is ever written where either leads.
TEST_F(pack_inputs, links_planted_at_the_output_are_never_written_through) {
    const planted_case cases[] = {
        {"at the output", "out.exe"},
        {"at the old temporary name", "out.exe.partial"},
    };
    for (const planted_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(dir_ / "victim", "keep me");
        // The planted link leads to `victim` in the scratch folder. Its text must still be "keep
        // me" after the pack.
        fs::create_symlink("victim", dir_ / c.planted);
        ASSERT_EQ(pack().status, 0);
        EXPECT_EQ(read_text(dir_ / "victim"), "keep me");
        struct stat status;
        // `lstat` confirms that out.exe is now a regular file, not the link, and it starts with
        // the stub's bytes.
        ASSERT_EQ(::lstat((dir_ / "out.exe").c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(read_text(dir_ / "out.exe").substr(0, 7), "MZ stub");
        // A link at another name is left in place: only the output name itself is replaced.
        if (std::string(c.planted) != "out.exe") {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / c.planted)));
        }
        // Removes both names so the next case plants its link into a clean folder.
        fs::remove(dir_ / c.planted);
        fs::remove(dir_ / "out.exe");
    }
}

// A pack that fails leaves the parcel that was there as it was.
TEST_F(pack_inputs, a_failed_pack_leaves_the_existing_output_untouched) {
    write_text(dir_ / "out.exe", "an earlier parcel");
    // Mode 0640 differs from a fresh file's, so the test can see that the failed pack did not
    // replace the file's permissions either.
    ASSERT_EQ(::chmod((dir_ / "out.exe").c_str(), 0640), 0);
    // A broken link in the source folder makes the pack fail.
    fs::create_symlink("nowhere", dir_ / "tree/broken");
    const std::set<std::string> before = names_in(dir_.path());
    EXPECT_EQ(pack().status, 1);
    EXPECT_EQ(read_text(dir_ / "out.exe"), "an earlier parcel");
    EXPECT_EQ(fs::status(dir_ / "out.exe").permissions(), static_cast<fs::perms>(0640));
    // The same names as before means no temporary file was left.
    EXPECT_EQ(names_in(dir_.path()), before);
}

}  // namespace
