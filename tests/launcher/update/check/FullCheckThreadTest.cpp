/*
 * Tests the full check below the page: RunFullCheck called directly, and FullCheckThread, which
 * runs it on a thread with pause and stop. Records of a fake model are compared with files written
 * to a temporary installation, and a listener behind a slot collects progress, the outcome and the
 * damaged files. The tests also follow the confirmed setting, which an intact full check turns on,
 * damage, a stop or a breakdown turns off, and an intact check in minimum mode leaves alone. Where
 * the order of the checks matters, an arena of one thread makes them run one after another.
 */
#include "launcher/update/check/FullCheckThread.h"

#include "../CheckFakes.h"
#include "io/CheckedFile.h"
#include "launcher/update/check/FullCheckRun.h"
#include "support/PageCache.h"

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <tbb/task_arena.h>

namespace {

using check_test::CheckEnvironment;
using check_test::FakeGameVersion;
namespace fs = std::filesystem;

constexpr auto kThreadEnd = std::chrono::seconds(30);

// One damaged file as the check reports it, with size being the recorded size. Equality compares
// all three fields, while the order goes by name alone and serves only to sort lists into a fixed
// sequence.
struct Damaged {
    std::string name;
    std::uint32_t size;
    int code;
    bool operator==(const Damaged&) const = default;
    bool operator<(const Damaged& other) const { return name < other.name; }
};

// Keeps what the check reports, from whichever thread it comes.
class Listener final : public IChecker {
public:
    void OnProgress(int percent) override {
        std::lock_guard guard(lock);
        progress.push_back(percent);
        // The hook runs after its report has been stored and with the lock still held. Its state
        // therefore needs no lock of its own, but it must not take this one; if it throws, the
        // guard releases the lock.
        if (onProgress)
            onProgress();
    }
    void OnSuccess() override {
        std::lock_guard guard(lock);
        outcomes.push_back("success");
    }
    void OnFail(Rip* rip) override {
        std::lock_guard guard(lock);
        outcomes.push_back("fail");
        crash = rip->crashFlag;
        // Each failure replaces the list of the one before, while outcomes keeps growing until a
        // test clears it.
        damaged.clear();
        listed.clear();
        for (const FileCheckEntry& entry : rip->files) {
            damaged.push_back({step_test::Narrow(entry.name), entry.size, entry.code});
            listed.push_back(step_test::Narrow(entry.name));
        }
        // Workers finish in varying order, so this list is sorted for comparison; listed keeps the
        // order in which the entries came.
        std::sort(damaged.begin(), damaged.end());
    }

    std::mutex lock;
    std::vector<int> progress;
    std::vector<std::string> outcomes;
    std::vector<Damaged> damaged;
    std::vector<std::string> listed; // in the order the check found them
    bool crash = false;
    std::function<void()> onProgress;
};

struct FullCheckFixture : ::testing::Test, CheckEnvironment {
    FullCheckFixture() : model(new FakeGameVersion) {}

    // Runs the whole check before it returns, so tests can read the listener afterwards without
    // its lock. The mode comes from the argument and not from the global setting, and a default
    // stop token can never ask for a stop, which leaves the stop flag as the only way to end the
    // run early.
    void Run(bool minimumMode = false) {
        FullCheckJob job{model, StrProc::ToAnsi(params->rootPath), minimumMode};
        CheckerSlot slot(&listener);
        RunFullCheck(job, slot, std::stop_token());
    }

    Strong<FakeGameVersion> model;
    Listener listener;
};

TEST_F(FullCheckFixture, AnIntactInstallationSucceedsAndIsConfirmed) {
    Game::GameFolder& data = model->AddFolder("Data\\Textures\\");
    // The files are written as t0.dds and recorded as T0.DDS, so the check has to find them
    // whatever their letter case.
    for (int i = 0; i < 20; ++i)
        Install(*model, data, "Data/Textures/t" + std::to_string(i) + ".dds",
                "T" + std::to_string(i) + ".DDS", std::string(100 + i * 50, char('a' + i)));
    // Above 32 KiB the quick digest reads the ends only; the full digest reads it all.
    Install(*model, model->AddFolder("Big\\"), "Big/large.bin", "large.bin", std::string(0x9000, 'q'));
    Run();
    EXPECT_EQ(listener.outcomes, std::vector<std::string>{"success"});
    // One report for each record: 20 textures and one large file.
    ASSERT_EQ(listener.progress.size(), 21u);
    // The largest value is compared and not the last, because reports from several workers may
    // arrive out of order.
    EXPECT_EQ(*std::max_element(listener.progress.begin(), listener.progress.end()), 100);
    EXPECT_TRUE(confirmed.GetBool());
    // Every record was checked with its full digest.
    for (const Strong<Game::GameFolder>& folder : model->GetFolders())
        for (const Strong<Game::GameFolder::Content>& record : folder->contents)
            EXPECT_TRUE(record->HasFlag(Game::kFlagFullDigest));
}

TEST_F(FullCheckFixture, DamagedFilesAreListedWithTheirCodes) {
    // The folder starts with a backslash here, yet the names in the report begin with Data.
    Game::GameFolder& data = model->AddFolder("\\Data\\");
    Install(*model, data, "Data/good.dat", "good.dat", "intact");
    // Both contents have 6 bytes. Different content in a file this small is reported with
    // kCheckSizeDiffers too, so that code does not prove that the sizes differ.
    InstallDamaged(*model, data, "Data/changed.dat", "changed.dat", "before", "after!");
    // The file has 5 bytes and the record 12; the report gives the recorded 12.
    InstallDamaged(*model, data, "Data/short.dat", "short.dat", "twelve bytes", "six b");
    model->AddRecord(data, "missing.dat", "never written");
    // The same ends, another middle: only the full digest sees it.
    std::string middle(0x9000, 'm');
    std::string changedMiddle = middle;
    // 0x4800 is the middle of 0x9000 bytes, far from both ends, so the quick digest still matches
    // and the full one gives kCheckFullDiffers.
    changedMiddle[0x4800] = 'x';
    InstallDamaged(*model, data, "Data/middle.bin", "middle.bin", middle, changedMiddle);
    // Starts as confirmed to show that found damage takes the confirmation back.
    confirmed = true;
    Run();
    EXPECT_EQ(listener.outcomes, std::vector<std::string>{"fail"});
    EXPECT_EQ(listener.damaged, (std::vector<Damaged>{{"Data\\changed.dat", 6, Game::kCheckSizeDiffers},
                                                      {"Data\\middle.bin", 0x9000, Game::kCheckFullDiffers},
                                                      {"Data\\missing.dat", 13, Game::kCheckCannotOpen},
                                                      {"Data\\short.dat", 12, Game::kCheckSizeDiffers}}));
    EXPECT_FALSE(listener.crash);
    EXPECT_FALSE(confirmed.GetBool());
}

TEST_F(FullCheckFixture, OnOneCoreTheLargeFilesComeFirstLongestFirstThenTheRestInTheirOrder) {
    // Every file damaged, so that the list shows the order of the checks; the folders' order and the
    // records' order put the large files last, the shorter of them first.
    Game::GameFolder& small = model->AddFolder("Small\\");
    Game::GameFolder& large = model->AddFolder("Large\\");
    InstallDamaged(*model, small, "Small/tiny.dat", "tiny.dat", "tiny", "TINY");
    model->AddRecord(small, "missing.dat", "never written");
    // 0x9000 bytes are 36 KiB, which is too little to be moved to the front: the file keeps its
    // place after missing.dat.
    InstallDamaged(*model, small, "Small/mid.dat", "mid.dat", std::string(0x9000, 'm'),
                   std::string(0x9000, 'M'));
    // Files of 4 and 5 MiB are both taken first, and the longer one leads although it is recorded
    // last.
    InstallDamaged(*model, large, "Large/four.dat", "four.dat", std::string(4 << 20, 'f'),
                   std::string(4 << 20, 'F'));
    InstallDamaged(*model, large, "Large/five.dat", "five.dat", std::string(5 << 20, 'v'),
                   std::string(5 << 20, 'V'));
    // With room for one thread the checks cannot overlap, which makes the order of the list
    // repeatable.
    tbb::task_arena oneCore(1);
    oneCore.execute([&] { Run(); });
    EXPECT_EQ(listener.outcomes, std::vector<std::string>{"fail"});
    EXPECT_EQ(listener.listed,
              (std::vector<std::string>{"Large\\five.dat", "Large\\four.dat", "Small\\tiny.dat",
                                        "Small\\missing.dat", "Small\\mid.dat"}));
    // Progress counts records done, whatever their order.
    EXPECT_EQ(listener.progress, (std::vector<int>{20, 40, 60, 80, 100}));
}

TEST_F(FullCheckFixture, ACheckThatWaitsForTheDiskReadsAheadAndFindsTheSame) {
    Game::GameFolder& data = model->AddFolder("Data\\");
    std::vector<fs::path> files;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        // Sizes run from 12288 to 22272 bytes, all below 32 KiB, so the quick digest covers the
        // whole file.
        const std::string bytes(0x3000 + i * 0x100, char('a' + i % 26));
        // Picks files 3, 13, 23 and 33. Each keeps its length and differs from its record only in
        // the last byte.
        if (i % 10 == 3)
            InstallDamaged(*model, data, "Data/" + name, name, bytes, bytes.substr(1) + "!");
        else
            Install(*model, data, "Data/" + name, name, bytes);
        files.push_back(dir.path() / "Data" / name);
    }
    // Out of memory, so that the check's reads wait for the disk and it asks for the files ahead.
    for (const fs::path& file : files) {
        if (!testing_support::DropFromPageCache(file))
            GTEST_SKIP() << "this file system keeps the files in memory: no read would wait for a disk";
    }
    // The counter is shared by all checked files, so only its growth during this run says
    // anything.
    const std::uint64_t waits = CheckedFile::DiskWaits();
    Run();
    EXPECT_GT(CheckedFile::DiskWaits(), waits);
    EXPECT_EQ(listener.outcomes, std::vector<std::string>{"fail"});
    std::vector<Damaged> expected;
    for (int i = 3; i < 40; i += 10)
        expected.push_back({"Data\\f" + std::to_string(i) + ".dat", std::uint32_t(0x3000 + i * 0x100),
                            Game::kCheckSizeDiffers});
    // Names sort as text, which puts f13 and f23 before f3 and f33, unlike the order of the loop.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listener.damaged, expected);
}

TEST_F(FullCheckFixture, MinimumModeChecksTheMinimumClientAndKeepsTheConfirmation) {
    struct Case {
        bool minimum;
        bool before;
        bool after;
    };
    Game::GameFolder& data = model->AddFolder("Data\\");
    Install(*model, data, "Data/core.dat", "core.dat", "core", Game::kFlagMinimumClient);
    // Outside the minimum client, damaged: only a check of every file sees it.
    InstallDamaged(*model, data, "Data/extra.dat", "extra.dat", "extra", "EXTRA");
    // In minimum mode the damaged extra.dat is skipped and the check succeeds, but such a success
    // proves too little to change the setting: false stays false and true stays true.
    for (const Case& c : {Case{true, false, false}, Case{true, true, true}}) {
        listener.outcomes.clear();
        listener.progress.clear();
        confirmed = c.before;
        Run(c.minimum);
        EXPECT_EQ(listener.outcomes, std::vector<std::string>{"success"});
        // The skipped record counts as done.
        std::sort(listener.progress.begin(), listener.progress.end());
        // Two records make 50 for each, the skipped one included.
        EXPECT_EQ(listener.progress, (std::vector<int>{50, 100}));
        EXPECT_EQ(confirmed.GetBool(), c.after) << c.before;
    }
    // Every file checked: the damage is found whatever the setting was, and the setting goes false.
    for (bool before : {false, true}) {
        listener.outcomes.clear();
        confirmed = before;
        Run(false);
        EXPECT_EQ(listener.outcomes, std::vector<std::string>{"fail"});
        EXPECT_FALSE(confirmed.GetBool());
    }
}

TEST_F(FullCheckFixture, AnIntactInstallationIsConfirmedOnlyOutsideMinimumModeOrWhenItWasAlready) {
    struct Case {
        bool minimum;
        bool before;
        bool after;
    };
    Install(*model, model->AddFolder("Data\\"), "Data/core.dat", "core.dat", "core");
    // Only minimum mode with an unconfirmed setting ends unconfirmed; a check of every file
    // confirms the installation whatever the setting was.
    for (const Case& c : {Case{false, false, true}, Case{false, true, true}, Case{true, false, false},
                          Case{true, true, true}}) {
        confirmed = c.before;
        MinimumCheckMode() = c.minimum;
        ProgressiveDownloadMode() = c.minimum;
        // The thread takes the mode when it starts.
        Strong<FullCheckThread> thread(new FullCheckThread(model, std::make_shared<CheckerSlot>(&listener)));
        ASSERT_TRUE(thread->Start(params->rootPath));
        // Turns the mode round while the thread may still be running. A check that read it again
        // at the end would give the opposite answer in the cases that start unconfirmed.
        MinimumCheckMode() = !c.minimum;
        ASSERT_TRUE(thread->Join(kThreadEnd));
        EXPECT_EQ(confirmed.GetBool(), c.after) << c.minimum << c.before;
        // A thread object serves one check, and a second start is refused even after the first has
        // ended.
        EXPECT_FALSE(thread->Start(params->rootPath));
    }
    EXPECT_EQ(listener.outcomes, std::vector<std::string>(4, "success"));
}

TEST_F(FullCheckFixture, AStoppedCheckReportsNothingAndIsNotConfirmed) {
    Game::GameFolder& data = model->AddFolder("Data\\");
    for (int i = 0; i < 30; ++i)
        Install(*model, data, "Data/f" + std::to_string(i), "f" + std::to_string(i), "content");
    // The exit command's flag, set while the check runs.
    listener.onProgress = [] { FullCheckStopFlag() = true; };
    // Starts as confirmed, so the final false shows that a stopped check takes the confirmation
    // back.
    confirmed = true;
    Run();
    EXPECT_TRUE(listener.outcomes.empty());
    // The first report sets the flag. Other workers may still finish the file they are on, so the
    // test asks for fewer than 30 reports and not for an exact number.
    EXPECT_LT(listener.progress.size(), 30u);
    EXPECT_FALSE(confirmed.GetBool());
}

TEST_F(FullCheckFixture, TheThreadsOwnStopActsLikeTheStopFlag) {
    Install(*model, model->AddFolder("Data\\"), "Data/f", "f", "content");
    confirmed = true;
    {
        Strong<FullCheckThread> thread(new FullCheckThread(model, std::make_shared<CheckerSlot>(&listener)));
        // Paused, as its owner leaves it: the check waits, then the thread's end stops it.
        thread->SetPaused(true);
        // The pause is set before the start, so the check cannot get to the file first. Leaving
        // the block drops the last reference, which stops the waiting check and ends the thread
        // before the listener is read.
        ASSERT_TRUE(thread->Start(params->rootPath));
    }
    EXPECT_TRUE(listener.outcomes.empty());
    EXPECT_TRUE(listener.progress.empty());
    EXPECT_FALSE(confirmed.GetBool());
}

TEST_F(FullCheckFixture, APausedCheckGoesOnWhenResumed) {
    Install(*model, model->AddFolder("Data\\"), "Data/f", "f", "content");
    Strong<FullCheckThread> thread(new FullCheckThread(model, std::make_shared<CheckerSlot>(&listener)));
    thread->SetPaused(true);
    ASSERT_TRUE(thread->Start(params->rootPath));
    // May come before or after the thread reaches its pause; the check must go on in both cases.
    thread->SetPaused(false);
    ASSERT_TRUE(thread->Join(kThreadEnd));
    EXPECT_EQ(listener.outcomes, std::vector<std::string>{"success"});
}

TEST_F(FullCheckFixture, ADamagedLoadedModuleIsListedLikeAnyOtherFile) {
    fs::create_directories(dir / "bin");
    const fs::path module = dir / "bin/CheckModule.so";
    fs::copy_file(CHECK_MODULE, module);
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    InstallDamaged(*model, model->AddFolder("Data\\"), "Data/d", "d", "recorded", "on disk");
    // Recorded in other letter case, as another build of the module.
    model->AddRecord(model->AddFolder("BIN\\"), "checkmodule.SO", "another build of the module");
    Run();
    EXPECT_EQ(listener.outcomes, std::vector<std::string>{"fail"});
    // The name keeps the record's letter case, not that of the file on disk, and 27 is the length
    // of the recorded text.
    EXPECT_EQ(listener.damaged, (std::vector<Damaged>{{"BIN\\checkmodule.SO", 27, Game::kCheckSizeDiffers},
                                                      {"Data\\d", 8, Game::kCheckSizeDiffers}}));
    EXPECT_FALSE(listener.crash) << "the repair may replace it: the module stays mapped as it was";
    dlclose(handle);
}

TEST_F(FullCheckFixture, ACheckThatBreaksDownIsASystemErrorWithWhatItFoundSoFar) {
    Game::GameFolder& data = model->AddFolder("Data\\");
    for (int i = 0; i < 20; ++i)
        InstallDamaged(*model, data, "Data/d" + std::to_string(i), "d" + std::to_string(i), "recorded",
                       "disk");
    struct Case {
        const char* where;
        bool inTheLoop;
    };
    for (const Case& c : {Case{"before the first file", false}, Case{"among the files", true}}) {
        listener.outcomes.clear();
        listener.damaged.clear();
        listener.crash = false;
        int calls = 0;
        // Both hooks refer to this round's c and calls, so each round sets them anew before it
        // runs the check.
        model->onFolders = [&] {
            if (!c.inTheLoop)
                throw std::bad_alloc();
        };
        listener.onProgress = [&] {
            // Counting without an atomic works because the listener calls the hook under its lock.
            if (c.inTheLoop && ++calls == 5)
                throw std::bad_alloc();
        };
        confirmed = true;
        tbb::task_arena oneCore(1);
        oneCore.execute([&] { Run(); });
        EXPECT_EQ(listener.outcomes, std::vector<std::string>{"fail"}) << c.where;
        EXPECT_TRUE(listener.crash) << c.where;
        // A file is listed before its progress is reported. With one thread, the throw at the
        // fifth report therefore leaves exactly five entries; a throw at the folders leaves none.
        EXPECT_EQ(listener.damaged.size(), c.inTheLoop ? 5u : 0u) << c.where;
        EXPECT_FALSE(confirmed.GetBool()) << c.where;
    }
}

} // namespace
