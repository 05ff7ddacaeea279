#include "platform/RuntimeFolder.h"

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

// A uid no test process runs as: folders handed to it are "another user's".
constexpr uid_t kOtherUser = 4321;

std::string FallbackName() {
    return "launcher-" + std::to_string(::geteuid());
}

void MakeFolder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void GiveToOtherUser(const fs::path& path) {
    ASSERT_EQ(::geteuid(), 0u) << "handing a folder to another user needs root";
    ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0);
}

void WriteFile(const fs::path& path) {
    std::ofstream(path) << "x";
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode;
}

enum class Pick { Variable, Fallback };

struct VariableCase {
    const char* what;
    // Builds the candidate under `root` and gives the variable's value.
    std::optional<std::string> (*make)(const fs::path& root);
    Pick expected;
};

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
         MakeFolder(root / "run", 0750);
         return (root / "run").string();
     },
     Pick::Fallback},
    {"others may enter it",
     [](const fs::path& root) -> std::optional<std::string> {
         MakeFolder(root / "run", 0701);
         return (root / "run").string();
     },
     Pick::Fallback},
    {"another user's folder",
     [](const fs::path& root) -> std::optional<std::string> {
         MakeFolder(root / "run", 0700);
         GiveToOtherUser(root / "run");
         return (root / "run").string();
     },
     Pick::Fallback},
    {"a link to a private folder",
     [](const fs::path& root) -> std::optional<std::string> {
         MakeFolder(root / "real", 0700);
         fs::create_directory_symlink(root / "real", root / "run");
         return (root / "run").string();
     },
     Pick::Fallback},
    {"a file",
     [](const fs::path& root) -> std::optional<std::string> {
         const int fd = ::open((root / "run").c_str(), O_CREAT | O_WRONLY, 0600);
         ::close(fd);
         return (root / "run").string();
     },
     Pick::Fallback},
};

TEST(UserRuntimeFolder, TheVariableIsTakenOnlyWhenItNamesAPrivateFolderOfTheUser) {
    for (const auto& c : kVariableCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MakeFolder(dir / "tmp", 01777);
        const auto variable = c.make(dir.path());
        const std::string folder = UserRuntimeFolder(variable, (dir / "tmp").string());
        if (c.expected == Pick::Variable) {
            EXPECT_EQ(folder, (dir / "run").string());
            EXPECT_FALSE(fs::exists(dir / "tmp" / FallbackName())) << "nothing is made when not needed";
        } else {
            EXPECT_EQ(folder, (dir / "tmp" / FallbackName()).string());
            EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
        }
    }
}

TEST(UserRuntimeFolder, TheFallbackIsMadeOnceAndReused) {
    TempDir dir;
    MakeFolder(dir / "tmp", 01777);
    const std::string first = UserRuntimeFolder(std::nullopt, (dir / "tmp").string());
    ASSERT_EQ(first, (dir / "tmp" / FallbackName()).string());
    WriteFile(fs::path(first) / "kept");
    EXPECT_EQ(UserRuntimeFolder(std::nullopt, (dir / "tmp").string() + "/"), first);
    EXPECT_TRUE(fs::exists(fs::path(first) / "kept"));
}

struct FallbackCase {
    const char* what;
    // Puts something under the fallback's name before the launcher looks.
    void (*prepare)(const fs::path& fallback);
};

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
         fs::create_directory_symlink(fallback.parent_path() / "gone", fallback);
     }},
    {"ours but open to others", [](const fs::path& fallback) { MakeFolder(fallback, 0777); }},
    {"a file", [](const fs::path& fallback) { WriteFile(fallback); }},
};

TEST(UserRuntimeFolder, AFallbackThatIsNotPrivatelyOursIsRefusedAndLeftAsItIs) {
    for (const auto& c : kRefusedFallbacks) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MakeFolder(dir / "tmp", 01777);
        const fs::path fallback = dir / "tmp" / FallbackName();
        c.prepare(fallback);
        const mode_t before = ModeOf(fallback);
        EXPECT_EQ(UserRuntimeFolder(std::nullopt, (dir / "tmp").string()), "");
        EXPECT_EQ(ModeOf(fallback), before);
        EXPECT_FALSE(fs::exists(dir / "tmp" / "gone")) << "no link is followed to make a folder";
    }
}

TEST(UserRuntimeFolder, NoUsableParentGivesNoFolder) {
    TempDir dir;
    EXPECT_EQ(UserRuntimeFolder(std::nullopt, (dir / "missing").string()), "");
    EXPECT_EQ(UserRuntimeFolder(std::nullopt, ""), "");
}

TEST(UserRuntimeFolder, TheProcessFormFollowsTheRule) {
    // The test runner gives each run a private XDG_RUNTIME_DIR or none; either way the answer is a
    // private folder of this user.
    const std::string folder = UserRuntimeFolder();
    ASSERT_FALSE(folder.empty());
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
}

} // namespace
