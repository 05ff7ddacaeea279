#include "launcher/update/patch/LocalPatches.h"

#include "../UpdateFakes.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using update_test::Key;
using update_test::MakePatchFolder;
using update_test::Narrow;
using update_test::PatchFolder;
using update_test::Runs;
using update_test::Wide;

constexpr uid_t kOtherUser = 65534;

// Another user, who can write the patch folder, swapping its applier with a program of their own, over
// and over, until the test ends it.
class Swapper {
public:
    explicit Swapper(const fs::path& folder) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
                ::_exit(2);
            for (;;)
                ::renameat2(AT_FDCWD, "Upkeeper.exe", AT_FDCWD, "theirs", RENAME_EXCHANGE);
        }
    }
    ~Swapper() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool Running() const {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
};

// Playing another user takes the administrator, as the tests run.
struct LocalPatchesTest : ::testing::Test {
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs to act as another user";
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    }
    TempDir dir;
};

// The check reads the folder's applier and the run must start those very bytes: a file that another
// user swaps in between never runs, however often the swap is tried.
TEST_F(LocalPatchesTest, AnApplierSwappedByAnotherUserAfterItsCheckNeverRuns) {
    const fs::path folder =
        MakePatchFolder(dir, "drop", {"T_p_1.0.0_1.0.1_", {"T_p_1.0.0_1.0.1_.patch"}, "1.0.1"});
    const fs::path marker = dir / "theirs-ran";
    dir.write(folder / "theirs", "#!/bin/sh\necho ran >> " + marker.string() + "\nexit 99\n");
    fs::permissions(folder / "theirs", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const fs::path& path : {folder, folder / "Upkeeper.exe", folder / "theirs"})
        ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0);
    fs::permissions(dir / "drop", fs::perms::owner_all | fs::perms::others_exec);

    Swapper swapper(folder);
    ASSERT_TRUE(swapper.Running());
    int answered = 0;
    for (int attempt = 0; attempt < 150 && !fs::exists(marker); ++attempt) {
        LocalPatch patch;
        if (FindLocalPatches(Wide(folder),
                             LocalPatchCheck{Key(), WaitForProcess, Wide(dir / "game/Patches/")}, &patch)) {
            EXPECT_EQ(patch.versionCode, 7u);
            ++answered;
        }
    }
    EXPECT_TRUE(swapper.Running());
    EXPECT_FALSE(fs::exists(marker)) << "the other user's program ran";
    // The private copies lay in the launcher's own folder, which no one else reaches, and are gone.
    EXPECT_EQ(fs::status(dir / "game/Patches").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir / "game/Patches"));
    // The signed applier still answered, under the name of the file that was checked.
    if (answered > 0) {
        const std::vector<std::string> runs = Runs(folder);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.front().substr(0, runs.front().find('\t')),
                  (folder / "Upkeeper.exe").string() + " -version");
    }
}

// Follow-up folders are found by name alone: only the player's own, and never in a folder that others
// can write.
TEST_F(LocalPatchesTest, FollowUpFoldersAreThePlayersOwnInAFolderOnlyThePlayerWrites) {
    const fs::path parent = dir / "drop";
    fs::create_directories(parent / "T_p_1.0.1_a_");
    fs::create_directories(parent / "T_p_1.0.1_b_");
    const nstl::wstring mask = u"T_p_1.0.1_*_";
    EXPECT_EQ(Narrow(FindNextPatchFolder(Wide(parent), mask)), (parent / "T_p_1.0.1_a_").string());

    // Another user's folder is passed over.
    ASSERT_EQ(::lchown((parent / "T_p_1.0.1_a_").c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(Narrow(FindNextPatchFolder(Wide(parent), mask)), (parent / "T_p_1.0.1_b_").string());

    // A link to the player's own folder is no folder of the player's.
    fs::remove(parent / "T_p_1.0.1_b_");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", parent / "T_p_1.0.1_b_");
    EXPECT_TRUE(FindNextPatchFolder(Wide(parent), mask).empty());
    fs::remove(parent / "T_p_1.0.1_b_");
    fs::create_directories(parent / "T_p_1.0.1_b_");

    struct Case {
        const char* what;
        fs::perms perms;
        uid_t owner;
    };
    const Case cases[] = {
        {"others may write (as /tmp)", fs::perms::all | fs::perms::sticky_bit, 0},
        {"the group may write", fs::perms::owner_all | fs::perms::group_all, 0},
        {"another user owns it", fs::perms::owner_all, kOtherUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::permissions(parent, c.perms);
        ASSERT_EQ(::lchown(parent.c_str(), c.owner, c.owner), 0);
        EXPECT_TRUE(FindNextPatchFolder(Wide(parent), mask).empty());
    }
    fs::permissions(parent, fs::perms::owner_all);
    ASSERT_EQ(::lchown(parent.c_str(), 0, 0), 0);
    EXPECT_EQ(Narrow(FindNextPatchFolder(Wide(parent), mask)), (parent / "T_p_1.0.1_b_").string());
}

} // namespace
