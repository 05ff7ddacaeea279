/*
 * Checks how a private per-user runtime folder is chosen: the XDG value first, then a folder
 * handed down by a launcher, then a name built from the uid under a parent, and last a folder with
 * an unforeseeable suffix when that name is taken. Tables of cases build each candidate inside a
 * fresh temporary folder, and the tests compare the returned path and the mode bits on disk. The
 * four-argument form gets its inputs as parameters, while the form without arguments reads the
 * real environment and is exercised near the end. Cases that hand a folder to another user need
 * root.
 */
#include "platform/RuntimeFolder.h"

#include "platform/Environment.h"
#include "support/PrivateTmp.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using platform::UserRuntimeFolder;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// A uid no test process runs as ("nobody"): folders handed to it are "another user's".
constexpr uid_t kOtherUser = 65534;

// For effective uid 1000 this gives "launcher-1000". The name is rebuilt here rather than asked of
// the code under test, so a change of the name there makes these tests fail.
std::string FallbackName() {
    return "launcher-" + std::to_string(::geteuid());
}

// The rule with no folder made by this "process" yet.
std::string Rule(const std::optional<std::string>& xdg, const std::optional<std::string>& handed,
                 const std::string& parent) {
    // Starts empty on each call and is dropped afterwards, so a folder made under an unforeseeable
    // name is not remembered from one call of this helper to the next. A test that needs that
    // memory passes a string of its own.
    std::string own;
    return UserRuntimeFolder(xdg, handed, parent, own);
}

void MakeFolder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    // chmod sets the bits exactly, whereas the mode of a newly created folder is cut by the umask:
    // 0777 under umask 022 comes out as 0755. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void GiveToOtherUser(const fs::path& path) {
    ASSERT_EQ(::geteuid(), 0u) << "handing a folder to another user needs root";
    // lchown changes the entry itself, so if the path were a link, the link and not its target
    // would change hands.
    ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0);
}

void WriteFile(const fs::path& path) {
    std::ofstream(path) << "x";
}

// Gives the file type together with the permissions, so callers mask with 07777 or use S_ISDIR. A
// link reports its own mode, not its target's. For a missing path the check fails without stopping
// the test, and the zeroed struct gives 0.
mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode;
}

// Which path a case must lead to: `run` under the case's root, or the uid-based name under its
// `tmp`.
enum class Pick { Variable, Fallback };

struct VariableCase {
    const char* what;
    // Builds the candidate under `root` and gives the variable's value.
    std::optional<std::string> (*make)(const fs::path& root);
    Pick expected;
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// `make`. Whatever a case needs comes in through `root`.
const VariableCase kVariableCases[] = {
    {"a private folder of ours",
     [](const fs::path& root) -> std::optional<std::string> {
         MakeFolder(root / "run", 0700);
         return (root / "run").string();
     },
     Pick::Variable},
    {"the same with trailing slashes",
     [](const fs::path& root) -> std::optional<std::string> {
         MakeFolder(root / "run", 0700);
         // The test expects the path without the slashes, so a value ending in "run//" must come
         // back ending in "run".
         return (root / "run").string() + "//";
     },
     Pick::Variable},
    {"not set", [](const fs::path&) -> std::optional<std::string> { return std::nullopt; }, Pick::Fallback},
    {"empty", [](const fs::path&) -> std::optional<std::string> { return ""; }, Pick::Fallback},
    {"relative",
     [](const fs::path& root) -> std::optional<std::string> {
         MakeFolder(root / "run", 0700);
         return "run";
     },
     Pick::Fallback},
    {"missing",
     [](const fs::path& root) -> std::optional<std::string> { return (root / "nothing").string(); },
     Pick::Fallback},
    {"group may read it",
     [](const fs::path& root) -> std::optional<std::string> {
         // 0750 & 077 is 050: the owner's bits are as they should be, and the group's alone rule
         // the folder out.
         MakeFolder(root / "run", 0750);
         return (root / "run").string();
     },
     Pick::Fallback},
    {"others may enter it",
     [](const fs::path& root) -> std::optional<std::string> {
         // 0701 & 077 is 001, so a single enter bit for others is enough to refuse, even though
         // they could not list the folder.
         MakeFolder(root / "run", 0701);
         return (root / "run").string();
     },
     Pick::Fallback},
    {"another user's folder",
     [](const fs::path& root) -> std::optional<std::string> {
         MakeFolder(root / "run", 0700);
         // The mode stays 0700, which leaves the owner as the only thing wrong with this folder.
         GiveToOtherUser(root / "run");
         return (root / "run").string();
     },
     Pick::Fallback},
    {"a link to a private folder",
     [](const fs::path& root) -> std::optional<std::string> {
         // The target alone would qualify, so the refusal has to come from the link itself. A
         // check that follows links, such as one using stat, would accept it.
         MakeFolder(root / "real", 0700);
         fs::create_directory_symlink(root / "real", root / "run");
         return (root / "run").string();
     },
     Pick::Fallback},
    {"a file",
     [](const fs::path& root) -> std::optional<std::string> {
         // With owner and mode 0600 in order, only the file type is left as a reason to refuse.
         const int fd = ::open((root / "run").c_str(), O_CREAT | O_WRONLY, 0600);
         ::close(fd);
         return (root / "run").string();
     },
     Pick::Fallback},
};

TEST(UserRuntimeFolder, EachVariableIsTakenOnlyWhenItNamesAPrivateFolderOfTheUser) {
    // The same rule for $XDG_RUNTIME_DIR and for the folder a launcher hands down.
    for (const bool handed : {false, true}) {
        for (const auto& c : kVariableCases) {
            SCOPED_TRACE(std::string(c.what) + (handed ? " (handed down)" : " (XDG_RUNTIME_DIR)"));
            // A new folder for each pass, so a fallback made by one case cannot serve the next.
            TempDir dir;
            // 01777 is the usual mode of /tmp: everyone may create names in it, but the sticky bit
            // keeps users from removing or renaming each other's entries.
            MakeFolder(dir / "tmp", 01777);
            const auto variable = c.make(dir.path());
            // `handed` decides which argument carries the value while the other stays unset, so
            // both sources go through the same table.
            const std::string folder = handed ? Rule(std::nullopt, variable, (dir / "tmp").string())
                                              : Rule(variable, std::nullopt, (dir / "tmp").string());
            if (c.expected == Pick::Variable) {
                EXPECT_EQ(folder, (dir / "run").string());
                EXPECT_FALSE(fs::exists(dir / "tmp" / FallbackName())) << "nothing is made when not needed";
            } else {
                EXPECT_EQ(folder, (dir / "tmp" / FallbackName()).string());
                // The mask drops the file type but keeps the setuid, setgid and sticky bits, so
                // one of those being set would fail here too.
                EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
            }
        }
    }
}

TEST(UserRuntimeFolder, XdgRuntimeDirComesBeforeTheHandedFolder) {
    TempDir dir;
    // Both candidates qualify, so order alone decides. `tmp` is not created, which leaves no
    // fallback to fall into.
    MakeFolder(dir / "xdg", 0700);
    MakeFolder(dir / "handed", 0700);
    EXPECT_EQ(Rule((dir / "xdg").string(), (dir / "handed").string(), (dir / "tmp").string()),
              (dir / "xdg").string());
}

TEST(UserRuntimeFolder, TheFallbackIsMadeOnceAndReused) {
    TempDir dir;
    MakeFolder(dir / "tmp", 01777);
    const std::string first = Rule(std::nullopt, std::nullopt, (dir / "tmp").string());
    ASSERT_EQ(first, (dir / "tmp" / FallbackName()).string());
    // A marker: had the second call emptied or remade the folder, this file would be gone.
    WriteFile(fs::path(first) / "kept");
    // The slash added to the parent must not show in the result. `Rule` remembers nothing between
    // calls, so the second call can find the first folder only by looking at the disk.
    EXPECT_EQ(Rule(std::nullopt, std::nullopt, (dir / "tmp").string() + "/"), first);
    EXPECT_TRUE(fs::exists(fs::path(first) / "kept"));
}

struct FallbackCase {
    const char* what;
    // Puts something under the fallback's name before the launcher looks.
    void (*prepare)(const fs::path& fallback);
};

// Each entry occupies the uid-based name itself and breaks the rule in its own way: wrong owner, a
// link in place of a folder, open mode bits or wrong file type.
const FallbackCase kRefusedFallbacks[] = {
    {"made first by another user",
     [](const fs::path& fallback) {
         MakeFolder(fallback, 0700);
         GiveToOtherUser(fallback);
     }},
    {"a link to a private folder of ours",
     [](const fs::path& fallback) {
         MakeFolder(fallback.parent_path() / "elsewhere", 0700);
         fs::create_directory_symlink(fallback.parent_path() / "elsewhere", fallback);
     }},
    {"a link to nowhere",
     [](const fs::path& fallback) {
         // A link without a target still occupies the name, so mkdir fails on it with EEXIST,
         // while a check that follows links would report that nothing is there.
         fs::create_directory_symlink(fallback.parent_path() / "gone", fallback);
     }},
    {"ours but open to others", [](const fs::path& fallback) { MakeFolder(fallback, 0777); }},
    {"a file", [](const fs::path& fallback) { WriteFile(fallback); }},
};

TEST(UserRuntimeFolder, AFallbackNameTakenFirstIsLeftAsItIsAndAFolderOfOurOwnIsMadeOnce) {
    for (const auto& c : kRefusedFallbacks) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MakeFolder(dir / "tmp", 01777);
        const fs::path fallback = dir / "tmp" / FallbackName();
        c.prepare(fallback);
        // Read with lstat before the call, so for the two links it is the link's own mode that is
        // compared afterwards.
        const mode_t before = ModeOf(fallback);
        // Unlike the string inside `Rule`, this one lives across the three calls below: it
        // receives the folder that was made, and it is how the second call gets back to the same
        // one.
        std::string own;
        const std::string folder = UserRuntimeFolder(std::nullopt, std::nullopt, (dir / "tmp").string(), own);
        EXPECT_EQ(ModeOf(fallback), before);
        EXPECT_FALSE(fs::exists(dir / "tmp" / "gone")) << "no link is followed to make a folder";
        // A name nobody could foresee beside it, private to us, and the same on every later call.
        EXPECT_EQ(folder, own);
        EXPECT_EQ(fs::path(folder).parent_path(), dir / "tmp");
        // `rfind` with position 0 can match only at the start, which makes this a prefix test: for
        // uid 1000 the name must begin with "launcher-1000-".
        EXPECT_EQ(fs::path(folder).filename().string().rfind(FallbackName() + "-", 0), 0u) << folder;
        EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
        EXPECT_TRUE(S_ISDIR(ModeOf(folder)));
        EXPECT_EQ(UserRuntimeFolder(std::nullopt, std::nullopt, (dir / "tmp").string(), own), folder);
        // Once it is no longer private, another is made.
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        const std::string next = UserRuntimeFolder(std::nullopt, std::nullopt, (dir / "tmp").string(), own);
        EXPECT_NE(next, folder);
        EXPECT_EQ(next, own);
    }
}

TEST(UserRuntimeFolder, NoUsableParentGivesNoFolder) {
    TempDir dir;
    // An empty string is the failure answer. A parent that does not exist and one that is not
    // given both lead to it, so callers have to test for it before they build a path.
    EXPECT_EQ(Rule(std::nullopt, std::nullopt, (dir / "missing").string()), "");
    EXPECT_EQ(Rule(std::nullopt, std::nullopt, ""), "");
}

TEST(UserRuntimeFolder, WithTheFallbackTakenTheProcessMakesAFolderOnceAndHandsItToItsPrograms) {
    // A machine without XDG_RUNTIME_DIR where another user took "/tmp/launcher-<uid>" first.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string, because the pointer from getenv need not stay valid once the variable
    // is unset.
    const std::optional<std::string> savedXdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv(platform::kRuntimeFolderVariable);
    // Cleared here as well, so that the value read back below can only have been put there by
    // `UserRuntimeFolder`.
    platform::LauncherEnvironment::Unset(platform::kRuntimeFolderVariable);
    std::string folder;
    std::optional<std::string> handed;
    // The results leave the lambda by reference and are checked after the environment has been put
    // back.
    const bool ran = testing_support::RunWithPrivateTmp([&] {
        const fs::path fallback = fs::path("/tmp") / FallbackName();
        MakeFolder(fallback, 0700);
        GiveToOtherUser(fallback);
        folder = UserRuntimeFolder();
        handed = platform::LauncherEnvironment::Get(platform::kRuntimeFolderVariable);
        EXPECT_EQ(UserRuntimeFolder(), folder);
        EXPECT_EQ(fs::path(folder).filename().string().rfind(FallbackName() + "-", 0), 0u) << folder;
        EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
        // A program started with that environment, and no folder made by itself, meets the same one.
        EXPECT_EQ(Rule(std::nullopt, handed, "/tmp"), folder);
    });
    // Restored before the fatal assertion below, which would otherwise end the test with the
    // variable still missing for later tests.
    if (savedXdg)
        ::setenv("XDG_RUNTIME_DIR", savedXdg->c_str(), 1);
    ASSERT_TRUE(ran) << "a /tmp of the test's own needs root";
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(handed, std::optional<std::string>(folder));
}

TEST(UserRuntimeFolder, TheProcessFormFollowsTheRule) {
    // The test runner gives each run a private XDG_RUNTIME_DIR or none; either way the answer is a
    // private folder of this user.
    const std::string folder = UserRuntimeFolder();
    ASSERT_FALSE(folder.empty());
    struct stat info {};
    // lstat rather than stat, so a link to a suitable folder would not pass as one.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
}

} // namespace
