/*
 * Checks the clearing of read-only attributes from the single file up to the whole walk and the
 * lifetime of its thread object. The walks mostly run directly on the test's thread with a slot
 * that passes the outcome to a listener and the failing folders to a list; only the last test
 * starts the real thread. The fixture's hooks count attempts and record pauses, so the tests can
 * prove which files were tried and which were skipped. The stop flag is shared by all walks and
 * keeps its value between them, so a test that raises it must lower it before it expects another
 * walk to run.
 */
#include "launcher/update/check/CheckAttributesThread.h"

#include "../CheckFakes.h"
#include "io/FileAttributes.h"
#include "io/NFile.h"
#include "launcher/update/check/ReadOnlyAttribute.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace {

using check_test::CheckEnvironment;
using check_test::FakeGameVersion;
namespace fs = std::filesystem;

// What the walk reports, kept as the functor keeps it.
class Listener final : public IChecker {
public:
    void OnProgress(int) override {}
    void OnSuccess() override { outcomes.push_back("success"); }
    // The walks tested here pass null even when folders failed; the folders travel in the slot's
    // list, so `fail with list` would show up as a mismatch.
    void OnFail(Rip* rip) override { outcomes.push_back(rip == nullptr ? "fail" : "fail with list"); }

    std::vector<std::string> outcomes;
};

std::vector<std::string> Texts(const CheckerSlot::FailedList& list) {
    std::vector<std::string> texts;
    for (const nstl::wstring& text : list)
        texts.push_back(step_test::Narrow(text));
    return texts;
}

// Reads the owner's write bit itself instead of trying to open the file, so the answer does not
// depend on the rights of the user who runs the tests.
bool OwnerWritable(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none;
}

struct AttributesFixture : ::testing::Test, CheckEnvironment {
    AttributesFixture() {
        // Files whose name is in `refused` do not clear (the tests run as a user who may change any
        // file); every attempt and every pause between attempts is counted.
        SetReadOnlyClearing({[this](const nstl::string& path) {
                                 // The hooks may be called from the walk's own thread, so the
                                 // counters they share with the test are guarded.
                                 std::lock_guard guard(lock);
                                 const std::string name =
                                     fs::path(NFile::ToSystemPath(path).c_str()).filename();
                                 // Counted before the refusal is decided, so failed attempts are
                                 // included. The key is the bare file name: files of the same name
                                 // in different folders share one count.
                                 ++attempts[name];
                                 if (refused.count(name) != 0)
                                     return false;
                                 return NFile::AddOwnerWrite(path);
                             },
                             [this](std::chrono::milliseconds pause) {
                                 std::lock_guard guard(lock);
                                 // Only recorded, not slept, so retries cost the tests no time.
                                 pauses.push_back(pause.count());
                             }});
        root = StrProc::ToAnsi(params->rootPath);
    }

    // A read-only file of the game folder.
    fs::path ReadOnly(const std::string& relative) {
        const fs::path file = dir.write(relative, "data");
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
        return file;
    }

    // Runs the full walk to its end on the calling thread, so results can be read right after it
    // returns. The default stop token can never be stopped, which leaves the shared flag as the
    // only way to end this walk early.
    void RunFull(Game::IGameVersion* model) {
        CheckerSlot slot(&listener, &failed);
        CheckAttributesThread::RunFull(root, model, slot, std::stop_token());
    }

    std::mutex lock;
    std::set<std::string> refused;
    std::map<std::string, int> attempts;
    std::vector<long long> pauses;
    nstl::string root;
    Listener listener;
    CheckerSlot::FailedList failed;
};

// A null path, a missing file and a refusing file answer false; a file that is already writable
// answers true without reaching the hook. The path with backslashes and capitals must still find
// a/locked.dat on a disk that tells letter case apart.
TEST_F(AttributesFixture, ClearReadOnlyAttributeAnswers) {
    const fs::path readOnly = ReadOnly("a/locked.dat");
    const fs::path writable = dir.write("a/open.dat", "x");
    refused.insert("refused.dat");
    ReadOnly("a/refused.dat");
    EXPECT_FALSE(ClearReadOnlyAttribute(nullptr));
    EXPECT_FALSE(ClearReadOnlyAttribute((root + "a/missing.dat").c_str()));
    EXPECT_TRUE(ClearReadOnlyAttribute((root + "A\\LOCKED.dat").c_str()));
    EXPECT_TRUE(OwnerWritable(readOnly));
    EXPECT_TRUE(ClearReadOnlyAttribute((root + "a/open.dat").c_str()));
    EXPECT_EQ(attempts.count("open.dat"), 0u) << "a writable file is left alone";
    EXPECT_FALSE(ClearReadOnlyAttribute((root + "a/refused.dat").c_str()));
    EXPECT_EQ(fs::status(writable).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(AttributesFixture, ARefusingFileIsTriedThreeTimesWithTwoPauses) {
    ReadOnly("a/refused.dat");
    refused.insert("refused.dat");
    EXPECT_FALSE(ClearReadOnlyWithRetries(root + "a/refused.dat"));
    EXPECT_EQ(attempts["refused.dat"], 3);
    // Pauses lie only between attempts: try, 100 ms, try, 100 ms, try, with none after the last
    // failure.
    EXPECT_EQ(pauses, (std::vector<long long>{100, 100}));
}

TEST_F(AttributesFixture, TheFullWalkClearsEveryRecordedFile) {
    // The applier is not recorded in the model below, yet it must come out writable: the walk
    // handles it apart from the recorded files.
    const fs::path applier = ReadOnly("bin/Upkeeper.exe");
    const fs::path texture = ReadOnly("Data/Textures/wall.dds");
    const fs::path map = ReadOnly("Maps/one.map");
    const fs::path unlisted = ReadOnly("Maps/unlisted.map");
    Strong<FakeGameVersion> model(new FakeGameVersion);
    // Stored names in another letter case and with the stored separators; a folder and a file that
    // are not on the disk are passed over.
    model->AddRecord(model->AddFolder("DATA\\textures\\"), "WALL.dds", "data");
    Game::GameFolder& maps = model->AddFolder("Maps\\");
    model->AddRecord(maps, "gone.map", "data");
    model->AddRecord(maps, "one.map", "data");
    model->AddRecord(model->AddFolder("Missing\\"), "x.dat", "data");
    RunFull(model);
    EXPECT_EQ(listener.outcomes, std::vector<std::string>{"success"});
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(OwnerWritable(applier));
    EXPECT_TRUE(OwnerWritable(texture));
    EXPECT_TRUE(OwnerWritable(map));
    // The walk follows the model's records and not the folder's contents, so a file nobody
    // recorded keeps its attribute.
    EXPECT_FALSE(OwnerWritable(unlisted));
}

// The walk allows three failures in all, and the applier's folder counts as one of them. If the
// applier clears, A, B and C use up the three and D is not reached; if it refuses, bin, A and B
// do, and C is not reached either.
TEST_F(AttributesFixture, ThreeFailingFoldersEndTheFullWalk) {
    struct Case {
        bool applierRefuses;
        std::vector<std::string> listed;
        std::vector<std::string> untried;
    };
    const std::string r = root.c_str();
    for (const Case& c : {Case{false, {r + "A\\", r + "B\\", r + "C\\"}, {"d.dat"}},
                          Case{true, {r + "bin/", r + "A\\", r + "B\\"}, {"c.dat", "d.dat"}}}) {
        // Attempts, failed folders and outcomes add up across walks, so each case starts by
        // emptying them.
        attempts.clear();
        failed.clear();
        listener.outcomes.clear();
        ReadOnly("bin/Upkeeper.exe");
        // The assignment also drops the applier's name left by an earlier case, so it has to come
        // before the insert.
        refused = {"a.dat", "b.dat", "c.dat", "d.dat"};
        if (c.applierRefuses)
            refused.insert("Upkeeper.exe");
        Strong<FakeGameVersion> model(new FakeGameVersion);
        for (const char* folder : {"A", "B", "C", "D"}) {
            const std::string name = std::string(1, char(std::tolower(folder[0]))) + ".dat";
            ReadOnly(std::string(folder) + "/" + name);
            ReadOnly(std::string(folder) + "/z.dat");
            Game::GameFolder& added = model->AddFolder(std::string(folder) + "\\");
            model->AddRecord(added, name, "data");
            // The folder's first failing file ends the folder: its later files are not tried.
            model->AddRecord(added, "z.dat", "data");
        }
        RunFull(model);
        EXPECT_EQ(Texts(failed), c.listed);
        EXPECT_EQ(listener.outcomes, std::vector<std::string>{"fail"});
        // The shared name makes this one check cover z.dat in all four folders.
        EXPECT_EQ(attempts.count("z.dat"), 0u);
        for (const std::string& name : c.untried)
            EXPECT_EQ(attempts.count(name), 0u) << name;
    }
}

// Having nothing to walk counts as a failure, not as a success, and the list stays empty because
// no folder is to blame.
TEST_F(AttributesFixture, TheFullWalkFailsWithoutAModelOrFolders) {
    RunFull(nullptr);
    Strong<FakeGameVersion> empty(new FakeGameVersion);
    RunFull(empty);
    EXPECT_EQ(listener.outcomes, (std::vector<std::string>{"fail", "fail"}));
    EXPECT_TRUE(failed.empty());
}

TEST_F(AttributesFixture, AStoppedWalkEndsBetweenFilesAndReportsNothing) {
    Strong<FakeGameVersion> model(new FakeGameVersion);
    Game::GameFolder& folder = model->AddFolder("Data\\");
    for (const char* name : {"1.dat", "2.dat", "3.dat"}) {
        ReadOnly(std::string("Data/") + name);
        model->AddRecord(folder, name, "data");
    }
    SetReadOnlyClearing({[this](const nstl::string& path) {
                             ++attempts["any"];
                             // Raised while the first file is being cleared: that file is still
                             // completed, and the walk ends before the second. The count of 1
                             // below shows this.
                             CheckAttributesStopFlag() = true;
                             return NFile::AddOwnerWrite(path);
                         },
                         {}});
    RunFull(model);
    EXPECT_EQ(attempts["any"], 1);
    // A stopped walk is neither a success nor a failure, so the listener hears nothing.
    EXPECT_TRUE(listener.outcomes.empty());

    // The thread's own stop acts the same.
    CheckAttributesStopFlag() = false;
    std::stop_source stop;
    // The stop is requested before the walk begins, so the token is already stopped when the walk
    // first looks at it.
    stop.request_stop();
    CheckerSlot slot(&listener, &failed);
    CheckAttributesThread::RunFull(root, model, slot, stop.get_token());
    EXPECT_TRUE(listener.outcomes.empty());
}

// In the quick walk the budget counts failing files, not distinct folders: the first three files
// use it up although all of them add the same single entry, Personal, to the list.
TEST_F(AttributesFixture, FourFailingSettingsFilesListPersonalOnce) {
    for (const char* name : {"user.cfg.bak", "global.cfg", "social.cfg", "user.cfg"}) {
        ReadOnly(std::string("Personal/") + name);
        refused.insert(name);
    }
    CheckerSlot slot(&listener, &failed);
    CheckAttributesThread::RunQuick(root, slot);
    EXPECT_EQ(Texts(failed), std::vector<std::string>{std::string(root.c_str()) + "Personal\\"});
    EXPECT_EQ(listener.outcomes, std::vector<std::string>{"fail"});
    // The budget of three ends the walk before the last file.
    EXPECT_EQ(attempts.count("user.cfg"), 0u);
    // Each refusing file still gets its full three attempts before it counts as one failure.
    EXPECT_EQ(attempts["social.cfg"], 3);
}

// Only global.cfg is on the disk; the absent settings files are passed over and do not count as
// failures.
TEST_F(AttributesFixture, TheQuickWalkClearsTheSettingsFilesThatExist) {
    const fs::path global = ReadOnly("Personal/global.cfg");
    CheckerSlot slot(&listener, &failed);
    CheckAttributesThread::RunQuick(root, slot);
    EXPECT_EQ(listener.outcomes, std::vector<std::string>{"success"});
    EXPECT_TRUE(OwnerWritable(global));
}

TEST_F(AttributesFixture, ASecondCheckWhileTheFirstLivesGetsTheFirstInstance) {
    Strong<FakeGameVersion> model = UseModel();
    model->AddRecord(model->AddFolder("Data\\"), "1.dat", "data");
    // Already writable, so the walk succeeds without any clearing.
    dir.write("Data/1.dat", "data");
    auto slot = std::make_shared<CheckerSlot>(&listener, &failed);
    Strong<CheckAttributesThread> first = CheckAttributesThread::Create(params, slot);
    // Serves as a marker: making an instance lowers the flag, so if it is still raised after the
    // second call, the first instance was handed out again.
    CheckAttributesStopFlag() = true;
    Strong<CheckAttributesThread> second =
        CheckAttributesThread::Create(params, std::make_shared<CheckerSlot>(nullptr));
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_TRUE(CheckAttributesStopFlag()) << "no new instance was made";
    CheckAttributesStopFlag() = false;
    ASSERT_TRUE(first->Start(true));
    // Both pointers hold the same object, which has been started already, so this start is
    // refused.
    EXPECT_FALSE(second->Start(true));
    ASSERT_TRUE(first->Join(std::chrono::seconds(30)));
    // One outcome, sent through the first caller's slot; the slot given to the second call, which
    // has no listener, plays no part.
    EXPECT_EQ(listener.outcomes, std::vector<std::string>{"success"});
    // Both references have to go, since either one alone would keep the instance alive and the
    // next call would return it again.
    first = nullptr;
    second = nullptr;
    // Gone: the next one is new.
    Strong<CheckAttributesThread> third = CheckAttributesThread::Create(params, slot);
    EXPECT_FALSE(CheckAttributesStopFlag());
    // A new instance can be started even though the earlier one has had its run.
    EXPECT_TRUE(third->Start(false));
}

} // namespace
