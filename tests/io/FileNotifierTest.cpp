/*
 * Checks that a folder watcher reports changed paths, written from the watched folder with a
 * leading slash. A worker thread collects the changes, so the tests poll HasPendingChange until
 * the name they need has arrived and only then take the list with GetChanges. Taking empties the
 * list; polling leaves it alone.
 */
#include "io/FileNotifier.h"

#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using testing_support::TempDir;

namespace {

// Waits for the worker thread to have seen a change; the limit only keeps a broken notifier from
// hanging the test.
bool WaitForPending(NVFS::FileNotifier& notifier, const char* name) {
    // 2000 tries, 5 ms apart, allow about ten seconds.
    for (int i = 0; i < 2000; ++i) {
        if (notifier.HasPendingChange(name))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<std::string> Take(NVFS::FileNotifier& notifier) {
    nstl::vector<nstl::string> changes;
    std::vector<std::string> out;
    if (notifier.GetChanges(changes)) {
        for (const nstl::string& change : changes)
            out.emplace_back(change.c_str());
    }
    return out;
}

void Append(const std::filesystem::path& file, const std::string& text) {
    // The temporary stream closes at the end of the statement, so each call is a finished change.
    // Append mode creates a missing file even for empty text.
    std::ofstream(file, std::ios::app) << text;
}

TEST(FileNotifierTest, RepeatedChangesOfOneFileAppearOnceInOrder) {
    TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    Strong<NVFS::FileNotifier> notifier(new NVFS::FileNotifier(dir.path().string().c_str()));
    ASSERT_TRUE(notifier->IsWatching());
    Append(dir / "a.txt", "1");
    Append(dir / "sub" / "b.txt", "1");
    Append(dir / "a.txt", "2");
    Append(dir / "a.txt", "3");
    // A marker written last: once it is pending, the earlier changes should have been handled too.
    // a.txt, written three times, keeps only its first place.
    Append(dir / "done", "");
    ASSERT_TRUE(WaitForPending(*notifier, "/done"));
    EXPECT_EQ(Take(*notifier), (std::vector<std::string>{"/a.txt", "/sub/b.txt", "/done"}));
    EXPECT_TRUE(Take(*notifier).empty());
}

TEST(FileNotifierTest, ChangesSeenBeforeTheyAreTakenAreNotLost) {
    TempDir dir;
    Strong<NVFS::FileNotifier> notifier(new NVFS::FileNotifier(dir.path().string().c_str()));
    Append(dir / "first", "x");
    ASSERT_TRUE(WaitForPending(*notifier, "/first"));
    Append(dir / "second", "x");
    ASSERT_TRUE(WaitForPending(*notifier, "/second"));
    // Waiting for /first did not use it up, so one call returns both.
    EXPECT_EQ(Take(*notifier), (std::vector<std::string>{"/first", "/second"}));
}

TEST(FileNotifierTest, FoldersMadeLaterAreWatched) {
    TempDir dir;
    Strong<NVFS::FileNotifier> notifier(new NVFS::FileNotifier(dir.path().string().c_str()));
    std::filesystem::create_directories(dir / "new" / "deeper");
    // Written straight after the folders are made, possibly before they are being watched, so the
    // notifier must also find what new folders already hold.
    Append(dir / "new" / "deeper" / "early.txt", "x");
    ASSERT_TRUE(WaitForPending(*notifier, "/new/deeper/early.txt"));
    ASSERT_TRUE(WaitForPending(*notifier, "/new"));
    Append(dir / "new" / "deeper" / "late.txt", "x");
    ASSERT_TRUE(WaitForPending(*notifier, "/new/deeper/late.txt"));
    EXPECT_TRUE(notifier->TestAndClearChanged());
    // The first call reset the flag and the test has changed nothing since.
    EXPECT_FALSE(notifier->TestAndClearChanged());
    std::filesystem::rename(dir / "new" / "deeper" / "late.txt", dir / "moved.txt");
    ASSERT_TRUE(WaitForPending(*notifier, "/moved.txt"));
    const std::vector<std::string> changes = Take(*notifier);
    // late.txt was pending from its creation and is touched again by the rename, yet it is listed
    // once.
    EXPECT_EQ(std::count(changes.begin(), changes.end(), "/new/deeper/late.txt"), 1);
}

TEST(FileNotifierTest, MissingFolderWatchesNothing) {
    TempDir dir;
    Strong<NVFS::FileNotifier> notifier(new NVFS::FileNotifier((dir / "absent").string().c_str()));
    EXPECT_FALSE(notifier->IsWatching());
    // The folder name is kept even though nothing exists there.
    EXPECT_EQ(notifier->GetFolder(), (dir / "absent").string().c_str());
    EXPECT_TRUE(Take(*notifier).empty());
    EXPECT_FALSE(notifier->TestAndClearChanged());
}

} // namespace
