/*
 * Drives the walk itself, without a step or a page: the fixture lays out damaged files and their
 * downloads, a RepairThread takes the entries in order on its own thread, and the fake repairer
 * keeps the progress, questions and outcome. The first tests run the walk to its end, then compare
 * the disk, the codes and that record. A walk that ends by itself, well or badly, deletes the
 * downloads, while one stopped by its owner keeps them. The last tests hold the thread themselves
 * to pause, stop or abandon it, with promises fixing the order of events.
 */
#include "launcher/update/repair/RepairThread.h"

#include "RepairFixture.h"
#include "io/FileMove.h"
#include "platform/FileLock.h"
#include "support/PlayerRights.h"
#include "support/StandIn.h"

#include <cerrno>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <set>

namespace {

namespace fs = std::filesystem;
using repair_test::FakeRepairer;
using repair_test::Narrow;
using repair_test::RepairFixture;
using repair_test::TempDir;
using repair_test::Wide;

// Reached by a hang only; the files here are a few bytes long.
constexpr auto kThreadEnd = std::chrono::seconds(30);

// A test adds its files, calls MakePatch and then walks; until MakePatch the patch is null.
struct RepairThreadTest : RepairFixture {
    // Walks the patch to its end with the fake repairer.
    void Walk() {
        // The signed records are handed over here, so they must be complete by now. After a
        // successful join nothing else uses the repairer, and the tests read its fields without
        // its lock. A failed ASSERT leaves this method, not the test.
        Strong<RepairThread> thread(new RepairThread(repairer, patch, Wide(patches), signedFiles));
        ASSERT_TRUE(thread->Start());
        ASSERT_TRUE(thread->Join(kThreadEnd));
        // Started once.
        EXPECT_FALSE(thread->Start());
    }

    // Shared with the walk, which may outlive its owner. It keeps its record, so tests that loop
    // put in a new one for each case.
    std::shared_ptr<FakeRepairer> repairer = std::make_shared<FakeRepairer>(Wide(root));
};

// The index times 100 over the count, 4, gives 0, 25, 50 and 75; 100 is never reported, the
// success stands for it. The names mix both separators, a space and letters outside ASCII, and
// b.pak needs a folder that is not there yet.
TEST_F(RepairThreadTest, EveryFileIsReplacedWithProgressBeforeEachAndTheDownloadsGo) {
    AddDamaged("Data\\a.pak", "fresh a", "damaged a");
    AddDamaged("Data\\Sub\\b.pak", "fresh b", std::nullopt);
    AddDamaged("bin/cfg/c.ini", "fresh c", "c");
    AddDamaged("Data/Руны/ä ö.pak", "fresh runes", "damaged runes");
    dir.write("game/Patches/Launcher/bin/Launcher.exe", "launcher download");
    dir.write("game/Patches/keep.txt", "not the repair's");
    dir.write("game/Patches/rip.torrent", "the saved torrent");
    MakePatch();
    Walk();
    EXPECT_EQ(repairer->progress, (std::vector<int>{0, 25, 50, 75}));
    EXPECT_EQ(repairer->outcome, "success");
    EXPECT_EQ(Installed("Data/a.pak"), "fresh a");
    EXPECT_EQ(Installed("Data/Sub/b.pak"), "fresh b");
    EXPECT_EQ(Installed("bin/cfg/c.ini"), "fresh c");
    EXPECT_EQ(Installed("Data/Руны/ä ö.pak"), "fresh runes");
    EXPECT_EQ(Codes(), (std::vector<int>{0, 0, 0, 0}));
    // Both folders of downloads go, the launcher's too, while the loose files beside them stay.
    EXPECT_FALSE(fs::exists(dir / "game/Patches/Rip"));
    EXPECT_FALSE(fs::exists(dir / "game/Patches/Launcher"));
    EXPECT_EQ(Installed("Patches/keep.txt"), "not the repair's");
    EXPECT_EQ(Installed("Patches/rip.torrent"), "the saved torrent");
    EXPECT_TRUE(repairer->questions.empty());
}

// An empty file needs no download: the old one is emptied, the missing one made together with its
// folder. Such entries count in the progress (1 * 100 / 3 = 33), but a caller cannot tell from
// their code, still 3 after a success, that they are done.
TEST_F(RepairThreadTest, AnEmptyEntryIsMadeEmptyAndCountedButKeepsItsCode) {
    AddDamaged("Data/empty.dat", "", "was not empty", 3);
    AddDamaged("Data/New/none.dat", "", std::nullopt, 3);
    AddDamaged("Data/a.pak", "fresh a", "damaged a");
    MakePatch();
    Walk();
    EXPECT_EQ(repairer->outcome, "success");
    EXPECT_EQ(Installed("Data/empty.dat"), "");
    EXPECT_EQ(Installed("Data/New/none.dat"), "");
    EXPECT_EQ(Codes(), (std::vector<int>{3, 3, 0}));
    EXPECT_EQ(repairer->progress, (std::vector<int>{0, 33, 66}));
}

TEST_F(RepairThreadTest, ATargetThatCannotBeMadeFailsTheWalk) {
    struct Case {
        const char* name;
        std::string fresh;
    };
    // An empty file where a folder stands, and names that leave the installation.
    const Case cases[] = {
        {"Data/taken", ""}, {"../outside.dat", "fresh"}, {"Data/../../outside.dat", "fresh"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        repairer = std::make_shared<FakeRepairer>(Wide(root));
        fs::create_directories(dir / "game/Data/taken");
        AddDamaged("Data/first.pak", "fresh first", "damaged first");
        // Taken from "game/", both "../" names lead to "outside.dat" in the temporary folder. The
        // fixture's download of them lands in "game/Patches/", so the file looked for below could
        // come from the walk alone.
        AddDamaged(c.name, c.fresh, std::nullopt);
        AddDamaged("Data/last.pak", "fresh last", "damaged last");
        MakePatch();
        Walk();
        EXPECT_EQ(repairer->outcome, "fail 1");
        // The second entry fails before its progress, 1 * 100 / 3 = 33, is reported.
        EXPECT_EQ(repairer->progress, std::vector<int>{0});
        // What was replaced before the failure stays replaced; nothing is rolled back.
        EXPECT_EQ(Installed("Data/first.pak"), "fresh first");
        EXPECT_EQ(Installed("Data/last.pak"), "damaged last");
        EXPECT_FALSE(fs::exists(dir / "outside.dat"));
        EXPECT_TRUE(fs::is_directory(dir / "game/Data/taken"));
    }
}

TEST_F(RepairThreadTest, ALockedFileIsAskedAboutAndGivingUpEndsTheWalk) {
    AddDamaged("Data/a.pak", "fresh a", "damaged a");
    AddDamaged("Data/locked.pak", "fresh locked", "held");
    AddDamaged("Data/c.pak", "fresh c", "damaged c");
    MakePatch();
    testing_support::StandIn held = repair_test::HoldLock(dir / "game/Data/locked.pak");
    // 0 gives up. The fake would also answer 0 with no answers left, so the count of questions
    // below is what shows that the walk asked once.
    repairer->answers = {0};
    Walk();
    ASSERT_EQ(repairer->questions.size(), 1u);
    EXPECT_EQ(repairer->questions[0].first, std::string(patch->SourceOf("Data/locked.pak").c_str()));
    EXPECT_EQ(repairer->questions[0].second, root + "Data/locked.pak");
    // The walk's own code for giving up; the page gets another number for it, "2".
    EXPECT_EQ(repairer->outcome, "fail 3");
    EXPECT_EQ(Installed("Data/locked.pak"), "held");
    EXPECT_EQ(Installed("Data/c.pak"), "damaged c");
    // Later entries keep their codes.
    EXPECT_EQ(Codes(), (std::vector<int>{0, 4, 4}));
    // A walk that ended by failing deletes the downloads: a new repair fetches them again.
    EXPECT_FALSE(fs::exists(dir / "game/Patches/Rip"));
}

// A folder closed to the player's account (another user's) is no program holding a file: the walk
// names the file that cannot be written, asks nothing, and ends.
TEST_F(RepairThreadTest, AFileInAFolderOfAnotherUserFailsTheWalkWithoutAQuestion) {
    struct Case {
        const char* name;
        std::string fresh;
        std::optional<std::string> installed;
    };
    // A damaged file, an empty one, and a missing file whose folder would be made there.
    const Case cases[] = {{"Data/Packs/b.pak", "fresh b", "damaged"},
                          {"Data/Packs/empty.dat", "", "damaged"},
                          {"Data/Packs/New/c.pak", "fresh c", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        repairer = std::make_shared<FakeRepairer>(Wide(root));
        AddDamaged("Data/a.pak", "fresh a", "damaged a");
        AddDamaged(c.name, c.fresh, c.installed);
        AddDamaged("Data/last.pak", "fresh last", "damaged last");
        MakePatch();
        // The third case has no file in this folder yet, so it is made here, before the rights are
        // narrowed and it is given away.
        fs::create_directories(dir / "game/Data/Packs");
        // Declared inside the loop, so that the player's rights end with each case and the next
        // Reset can clear the other user's folder.
        testing_support::PlayerRights player;
        if (!player.active())
            GTEST_SKIP() << "playing a player's account needs root";
        ASSERT_TRUE(testing_support::GiveToOtherUser(dir / "game/Data/Packs"));
        Walk();
        EXPECT_TRUE(repairer->questions.empty());
        EXPECT_EQ(repairer->outcome, "fail " + std::to_string(RepairFailure::kNotWritable));
        EXPECT_EQ(repairer->unwritable, root + c.name);
        // A missing file counts as "" on both sides, so for the third case this checks that none
        // was made.
        EXPECT_EQ(fs::exists(dir / "game" / c.name) ? Installed(c.name) : "", c.installed.value_or(""));
        EXPECT_EQ(Installed("Data/a.pak"), "fresh a");
        EXPECT_EQ(Installed("Data/last.pak"), "damaged last");
    }
}

TEST_F(RepairThreadTest, RetryAfterTheOtherProgramLetGoReplacesTheFileAndGoesOn) {
    AddDamaged("Data/locked.pak", "fresh locked", "held");
    AddDamaged("Data/c.pak", "fresh c", "damaged c");
    MakePatch();
    auto held =
        std::make_shared<testing_support::StandIn>(repair_test::HoldLock(dir / "game/Data/locked.pak"));
    // Runs on the walk's thread while the walk waits. The holder is stopped before 1, the retry,
    // is returned, so the next try finds the file free and one question is enough.
    repairer->ask = [&held](const std::string&, const std::string&) {
        held->Stop();
        return 1;
    };
    Walk();
    EXPECT_EQ(repairer->questions.size(), 1u);
    EXPECT_EQ(repairer->outcome, "success");
    EXPECT_EQ(Installed("Data/locked.pak"), "fresh locked");
    EXPECT_EQ(Installed("Data/c.pak"), "fresh c");
}

TEST_F(RepairThreadTest, ARunningProgramIsAskedAbout) {
    fs::create_directories(dir / "game/bin");
    // The probe itself is the installed file here. AddDamaged gets nullopt for it, as it would
    // otherwise write text over the program that has to run.
    fs::copy_file(PROCESS_PROBE, dir / "game/bin/Tool.exe");
    AddDamaged("bin/Tool.exe", "fresh tool", std::nullopt);
    MakePatch();
    // Sleeps far longer than the test lasts, so the program runs until the question stops it.
    auto running = std::make_shared<testing_support::StandIn>(
        testing_support::StandIn::Start(dir / "game/bin/Tool.exe", {"sleep", "600000"}, false));
    repairer->ask = [&running](const std::string&, const std::string&) {
        running->Stop();
        return 1;
    };
    Walk();
    EXPECT_EQ(repairer->questions.size(), 1u);
    EXPECT_EQ(repairer->outcome, "success");
    EXPECT_EQ(Installed("bin/Tool.exe"), "fresh tool");
}

TEST_F(RepairThreadTest, TooLittleOrUnmeasurableSpaceFailsWithoutAQuestion) {
    struct Case {
        const char* what;
        std::optional<std::uint64_t> free;
    };
    // Twice the file's size must be free, strictly more.
    const Case cases[] = {{"exactly twice", 24}, {"nothing", 0}, {"unmeasurable", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        repairer = std::make_shared<FakeRepairer>(Wide(root));
        // The fresh copy's size counts, not the 4 bytes of "held". Twice 12 is 24, and 24 free
        // bytes are not more than 24, so the first case fails by a single byte.
        AddDamaged("Data/locked.pak", "fresh locked", "held"); // 12 bytes
        MakePatch();
        // Set after Reset, which puts plenty of space back.
        space.Set(c.free);
        std::error_code error;
        platform::FileLock held = platform::FileLock::Acquire((dir / "game/Data/locked.pak").string(), error);
        ASSERT_TRUE(held);
        Walk();
        // A locked file alone would bring a question. None here shows that the lack of space is
        // reported in its place.
        EXPECT_TRUE(repairer->questions.empty());
        EXPECT_EQ(repairer->outcome, "fail 2");
        EXPECT_EQ(Installed("Data/locked.pak"), "held");
    }
}

TEST_F(RepairThreadTest, AnotherVolumeIsReachedByCopies) {
    AddDamaged("Data/a.pak", "fresh a", "damaged a");
    AddDamaged("Data/b.pak", "fresh b", std::nullopt);
    MakePatch();
    struct Seam {
        // Makes each rename through NFile fail with EXDEV, as rename does between two file
        // systems, so that files can get into place by copying only. The lambda captures nothing
        // because a plain function pointer is wanted.
        Seam() {
            NFile::ReplaceRenameCall([](const char*, const char*) {
                errno = EXDEV;
                return -1;
            });
        }
        // Done in a destructor so that later tests get the real rename back however this one ends.
        ~Seam() { NFile::ReplaceRenameCall(nullptr); }
    } seam;
    Walk();
    EXPECT_EQ(repairer->outcome, "success");
    EXPECT_EQ(Installed("Data/a.pak"), "fresh a");
    EXPECT_EQ(Installed("Data/b.pak"), "fresh b");
    EXPECT_FALSE(fs::exists(dir / "game/Patches/Rip"));
}

// Rip downloads come unsigned: a copy whose bytes are not the ones the installed version file records
// never reaches the installation, by rename or by copy, and the walk ends without success.
TEST_F(RepairThreadTest, ADownloadWithOtherBytesLeavesTheTargetAndFailsTheWalk) {
    // The record is that of "fresh core", 10 bytes, in each case. "FRESH CORE" has 10 bytes as
    // well, so the size agrees and only the digest can tell them apart.
    struct Case {
        const char* trace;
        std::string name;
        std::string downloaded;
        bool otherVolume;
    };
    // Same length with other bytes, another length, and both roads of putting a file in place.
    const Case cases[] = {
        {"a data file, same size", "Data/Core.dat", "FRESH CORE", false},
        {"a data file, longer", "Data/Core.dat", "fresh core and more", false},
        {"a program", "bin/Upkeeper.exe", "#!/bin/sh\nid\n", false},
        {"a program copied across volumes", "bin/Upkeeper.exe", "#!/bin/sh\nid\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        Reset();
        repairer = std::make_shared<FakeRepairer>(Wide(root));
        AddDamaged("Data/first.pak", "fresh first", "damaged first");
        AddDamaged(c.name, "fresh core", "installed", 5, c.downloaded);
        AddDamaged("Data/last.pak", "fresh last", "damaged last");
        MakePatch();
        NFile::RenameCall previous = nullptr;
        if (c.otherVolume) {
            previous = NFile::ReplaceRenameCall([](const char*, const char*) {
                errno = EXDEV;
                return -1;
            });
        }
        Walk();
        // Put back before the checks. This is reached even when an ASSERT in Walk fails, as that
        // returns from Walk alone.
        if (c.otherVolume)
            NFile::ReplaceRenameCall(previous);
        EXPECT_EQ(repairer->outcome, "fail " + std::to_string(RepairFailure::kWrongBytes));
        EXPECT_EQ(Installed(c.name), "installed");
        EXPECT_EQ(Installed("Data/last.pak"), "damaged last");
        // The file is listed as not replaced; so is the one after it.
        EXPECT_EQ(Codes(), (std::vector<int>{0, 5, 4}));
        EXPECT_TRUE(repairer->questions.empty());
        EXPECT_FALSE(fs::exists(dir / "game/Patches/Rip"));
        // No temporary of a refused copy is left beside the target.
        const std::set<std::string> known = {"first.pak", "last.pak", fs::path(c.name).filename().string()};
        // The set also names files of the other folder, which does no harm: a name outside it is
        // what fails.
        for (const auto& entry : fs::directory_iterator(dir / "game" / fs::path(c.name).parent_path()))
            EXPECT_TRUE(known.count(entry.path().filename().string())) << entry.path();
    }
}

TEST_F(RepairThreadTest, AFileTheSignedVersionFileDoesNotRecordIsNeverPutInPlace) {
    AddDamaged("Data/a.pak", "fresh a", "damaged a");
    // Listed by hand, because AddDamaged would record the file as well. The size 5 is that of
    // "extra", so the list and the download agree and the missing record alone is why the entry
    // fails.
    rip->files.push_back(FileCheckEntry{u"bin/Extra.exe", 5, 3});
    dir.write("game/Patches/Rip/bin/Extra.exe", "extra");
    MakePatch();
    Walk();
    EXPECT_EQ(repairer->outcome, "fail " + std::to_string(RepairFailure::kWrongBytes));
    EXPECT_EQ(Installed("Data/a.pak"), "fresh a");
    EXPECT_FALSE(fs::exists(dir / "game/bin/Extra.exe"));
    EXPECT_EQ(Codes(), (std::vector<int>{0, 3}));
}

TEST_F(RepairThreadTest, AStopBetweenEntriesFailsAndKeepsTheDownloads) {
    AddDamaged("Data/a.pak", "fresh a", "damaged a");
    AddDamaged("Data/b.pak", "fresh b", "damaged b");
    dir.write("game/Patches/Launcher/bin/Launcher.exe", "launcher download");
    MakePatch();
    // The walk holds after its first entry until the owner has begun to stop it.
    std::promise<void> between;
    // Two signals, one each way: `between` tells the test that the walk has come to its first
    // report, and `paused` lets the walk go on.
    std::promise<void> paused;
    std::shared_future<void> goOn = paused.get_future().share();
    // Called on the walk's thread, which it holds at the first progress report. Later reports must
    // pass straight through, since setting `between` twice would throw; `first` lives in the
    // lambda, which has to be mutable for it.
    repairer->onProgress = [&, first = true](int) mutable {
        if (!first)
            return;
        first = false;
        between.set_value();
        goOn.wait();
    };
    Strong<RepairThread> thread(new RepairThread(repairer, patch, Wide(patches), signedFiles));
    ASSERT_TRUE(thread->Start());
    between.get_future().wait();
    // As the owner stops it: paused first, then the stop signalled and awaited.
    thread->SetPaused(true);
    // Released only once the pause is set. Otherwise the walk could replace b.pak before the stop
    // reaches it.
    paused.set_value();
    // Dropping the last reference stops the walk and waits for it. The count of 1 below shows that
    // it has let its repairer go.
    thread = nullptr;
    EXPECT_EQ(repairer.use_count(), 1);
    // The same code as for giving up at a locked file. The downloads tell the two apart: kept
    // here, deleted there.
    EXPECT_EQ(repairer->outcome, "fail 3");
    EXPECT_EQ(repairer->progress, std::vector<int>{0});
    EXPECT_EQ(Installed("Data/a.pak"), "fresh a");
    EXPECT_EQ(Installed("Data/b.pak"), "damaged b");
    // A new repair resumes the downloads.
    EXPECT_EQ(TempDir::read(dir / "game/Patches/Rip/Data/b.pak"), "fresh b");
    EXPECT_TRUE(fs::exists(dir / "game/Patches/Launcher/bin/Launcher.exe"));
}

TEST_F(RepairThreadTest, APausedWalkHoldsUntilResumed) {
    AddDamaged("Data/a.pak", "fresh a", "damaged a");
    MakePatch();
    Strong<RepairThread> thread(new RepairThread(repairer, patch, Wide(patches), signedFiles));
    // Paused twice but resumed once below: pauses are not counted. Set before the start, so that
    // the walk cannot slip past its first entry.
    thread->SetPaused(true);
    thread->SetPaused(true);
    ASSERT_TRUE(thread->Start());
    // A join that runs out of time returns false and leaves the walk as it was; it can be joined
    // again later.
    EXPECT_FALSE(thread->Join(std::chrono::milliseconds(50)));
    EXPECT_EQ(repairer->outcome, "");
    EXPECT_EQ(Installed("Data/a.pak"), "damaged a");
    thread->SetPaused(false);
    ASSERT_TRUE(thread->Join(kThreadEnd));
    EXPECT_EQ(repairer->outcome, "success");
}

TEST_F(RepairThreadTest, AWalkThatOutlivesItsOwnerStillHasWhereToReport) {
    AddDamaged("Data/locked.pak", "fresh locked", "held");
    MakePatch();
    std::error_code error;
    platform::FileLock held = platform::FileLock::Acquire((dir / "game/Data/locked.pak").string(), error);
    ASSERT_TRUE(held);
    // The question is never answered while the owner waits for the walk.
    std::promise<void> asked;
    std::promise<int> answer;
    std::shared_future<int> answered = answer.get_future().share();
    // Uses the promises of this test by reference from the walk's thread, so the test may not
    // return before the walk has ended. The loop near the end sees to that.
    repairer->ask = [&](const std::string&, const std::string&) {
        asked.set_value();
        return answered.get();
    };
    // The fixture's pointer is moved into the thread below and is null afterwards; this is the way
    // back to the repairer without keeping it alive.
    std::weak_ptr<FakeRepairer> watched = repairer;
    {
        // The last argument is how long the owner waits for the walk when it goes. One millisecond
        // is soon over with the question unanswered, so the walk is left running.
        Strong<RepairThread> thread(new RepairThread(std::move(repairer), patch, Wide(patches), signedFiles,
                                                     std::chrono::milliseconds(1)));
        ASSERT_TRUE(thread->Start());
        asked.get_future().wait();
        thread->SetPaused(true);
    }
    // The owner is gone; the walk holds what it reports to.
    std::shared_ptr<FakeRepairer> kept = watched.lock();
    ASSERT_TRUE(kept);
    // The retry comes after the stop, so the walk ends as stopped instead of trying the file
    // again, and the download stays for a new repair.
    answer.set_value(1);
    // The walk ends once answered, and lets its repairer go.
    while (kept.use_count() > 1)
        std::this_thread::yield();
    // Read through the locking method, since the walk reported from a thread that nobody joined.
    EXPECT_EQ(kept->Outcome(), "fail 3");
    EXPECT_TRUE(fs::exists(dir / "game/Patches/Rip/Data/locked.pak"));
    EXPECT_EQ(Installed("Data/locked.pak"), "held");
}

} // namespace
