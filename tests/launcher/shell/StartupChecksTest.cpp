/*
 * Runs the launcher's startup checks against a fake system and clears a left-over job file on the
 * real file system. The table test copies each case into FakeSystem and an optional FakeFirewall,
 * calls RunPreflightChecks once, and compares the result with the recorded messages, restarts and
 * added rules. The fakes only record and answer from their fields, so each case starts with fresh
 * ones. The job file tests work in temporary folders and use a child process to hold a file lock.
 */
#include "launcher/shell/StartupChecks.h"

#include "launcher/step/StringIds.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace StartupChecks;

class FakeFirewall : public IFirewall {
public:
    // The query itself succeeds and the answer travels through the reference, so a missing rule is
    // distinct from a failed query.
    FirewallResult::Code IsAuthorized(const nstl::wstring&, bool& authorized) override {
        authorized = hasRule;
        return FirewallResult::kOk;
    }
    bool IsEnabled() override { return enabled; }
    // Counts attempts whatever result is configured, and leaves hasRule alone, so a later query
    // still reports the configured value.
    FirewallResult::Code Authorize(const FirewallRuleData&) override {
        ++authorizations;
        return authorizeResult;
    }
    bool enabled = true;
    bool hasRule = false;
    FirewallResult::Code authorizeResult = FirewallResult::kOk;
    int authorizations = 0;
};

// Plays both the system and the host of the firewall dialogs, so one object holds all that a check
// did. Its default fields describe a local folder, a normal user, a current engine and no
// firewall.
class FakeSystem : public IStartupSystem, public IFirewallHost {
public:
    bool IsRemoteFileSystem(const std::string& path) override {
        checkedPaths.push_back(path);
        return remote;
    }
    bool IsUserAnAdmin() override { return admin; }
    std::string CurrentFolder() override { return folder; }
    EngineVersion PageEngineVersion() override { return engine; }
    // Both lists grow together, so the argument at an index belongs to the message at the same
    // index.
    void ShowMessage(int id, const nstl::wstring& argument) override {
        messages.push_back(id);
        arguments.push_back(std::u16string(argument.c_str(), argument.size()));
    }
    // Stores the flag it is given, so the list shows how many restarts were asked for as well as
    // what each one was passed.
    void RelaunchElevated(bool rip) override { relaunches.push_back(rip); }
    Strong<IFirewall> CreateFirewall() override { return firewall; }
    IFirewallHost& FirewallHost() override { return *this; }

    bool AskBeforeAdding() override { return true; }
    int RunQuestionDialog() override { return questionAnswer; }
    int RunExplanationDialog() override { return FirewallDialogResult::kCancel; }

    bool remote = false;
    bool admin = false;
    std::string folder = "/home/player/Talvor/bin";
    EngineVersion engine{2, 50, 6};
    // Null stands for a machine without a firewall, since CreateFirewall hands this out unchanged.
    Strong<FakeFirewall> firewall;
    // By default the player agrees to add the rule, which lets the enabled-firewall cases reach
    // Authorize.
    int questionAnswer = FirewallDialogResult::kOk;
    std::vector<std::string> checkedPaths;
    std::vector<int> messages;
    std::vector<std::u16string> arguments;
    std::vector<bool> relaunches;
};

// The cases are filled by position, so the fields must keep the order of the rows in kCases.
// Several neighbours are bools, and swapping them would still compile.
struct PreflightCase {
    const char* what;
    // A path that starts with two slashes counts as a network place by itself: that case has
    // remote set to false and still expects the network message.
    std::string exePath;
    bool remote;
    bool admin;
    // The Program Files part is matched in any letter case. A hash sign in the folder ends the
    // start with its own message.
    std::string folder;
    EngineVersion engine;
    // Set when the process has already been restarted with more rights. If those rights are still
    // missing, a message is expected instead of another restart, which would otherwise repeat
    // without end.
    bool uac;
    // A reinstall skips the firewall step, so an enabled firewall gets no rule, and an old engine
    // ends the start at once.
    bool reinstall;
    // The firewall: none, enabled without a rule (the player agrees), or disabled.
    enum { kNoFirewall, kEnabled, kDisabled } firewall;
    // Expected:
    bool goesOn;
    // A message does not always end the start: an old engine with an enabled firewall shows one
    // and still goes on.
    std::vector<int> messages;
    int relaunches;
    // Counts calls to Authorize. It stays 0 when the rule would need rights the player lacks,
    // because a restart is asked for first.
    int firewallRulesAdded;
};

const EngineVersion kCurrent{2, 50, 6};
// Below the minimum: the major number is equal, so the second number, 38, decides. The minimum
// itself has a case of its own and must pass.
const EngineVersion kOld{2, 38, 9};
const std::string kExe = "/home/player/Talvor/bin/Launcher";
const std::string kBin = "/home/player/Talvor/bin";

// Most rows change one or two things from the first, which passes everything. The firewall rows
// usually set admin as well, because without it an enabled firewall leads to an elevated restart.
// The three old-engine rows with a firewall separate the outcomes: enabled goes on and adds a
// rule, while disabled or reinstalling ends after the message.
const PreflightCase kCases[] = {
    {"everything in order",
     kExe,
     false,
     false,
     kBin,
     kCurrent,
     false,
     false,
     PreflightCase::kNoFirewall,
     true,
     {},
     0,
     0},
    {"network file system",
     kExe,
     true,
     true,
     kBin,
     kCurrent,
     false,
     false,
     PreflightCase::kNoFirewall,
     false,
     {StringId::kNetworkDriveMessage},
     0,
     0},
    {"network share path",
     "//server/share/bin/Launcher",
     false,
     true,
     kBin,
     kCurrent,
     false,
     false,
     PreflightCase::kNoFirewall,
     false,
     {StringId::kNetworkDriveMessage},
     0,
     0},
    {"program files without rights: elevated restart",
     kExe,
     false,
     false,
     "/opt/Program Files/Talvor/bin",
     kCurrent,
     false,
     false,
     PreflightCase::kNoFirewall,
     false,
     {},
     1,
     0},
    {"program files in capitals without rights",
     kExe,
     false,
     false,
     "/opt/PROGRAM FILES/Talvor/bin",
     kCurrent,
     false,
     false,
     PreflightCase::kNoFirewall,
     false,
     {},
     1,
     0},
    {"program files when already elevated",
     kExe,
     false,
     false,
     "/opt/program files/Talvor/bin",
     kCurrent,
     true,
     false,
     PreflightCase::kNoFirewall,
     false,
     {StringId::kNoRightsMessage},
     0,
     0},
    {"program files as administrator",
     kExe,
     false,
     true,
     "/opt/Program Files/Talvor/bin",
     kCurrent,
     false,
     false,
     PreflightCase::kNoFirewall,
     true,
     {},
     0,
     0},
    {"hash in the folder",
     kExe,
     false,
     false,
     "/home/player/Talvor#2/bin",
     kCurrent,
     false,
     false,
     PreflightCase::kNoFirewall,
     false,
     {StringId::kHashInPathMessage},
     0,
     0},
    {"old engine without firewall ends",
     kExe,
     false,
     false,
     kBin,
     kOld,
     false,
     false,
     PreflightCase::kNoFirewall,
     false,
     {StringId::kOldEngineMessage},
     0,
     0},
    {"old engine with an enabled firewall: the firewall decides",
     kExe,
     false,
     true,
     kBin,
     kOld,
     false,
     false,
     PreflightCase::kEnabled,
     true,
     {StringId::kOldEngineMessage},
     0,
     1},
    {"old engine with a disabled firewall ends",
     kExe,
     false,
     true,
     kBin,
     kOld,
     false,
     false,
     PreflightCase::kDisabled,
     false,
     {StringId::kOldEngineMessage},
     0,
     0},
    {"old engine on reinstall ends",
     kExe,
     false,
     true,
     kBin,
     kOld,
     false,
     true,
     PreflightCase::kEnabled,
     false,
     {StringId::kOldEngineMessage},
     0,
     0},
    {"oldest engine that works",
     kExe,
     false,
     false,
     kBin,
     kMinimumEngine,
     false,
     false,
     PreflightCase::kNoFirewall,
     true,
     {},
     0,
     0},
    {"reinstall skips the firewall",
     kExe,
     false,
     true,
     kBin,
     kCurrent,
     false,
     true,
     PreflightCase::kEnabled,
     true,
     {},
     0,
     0},
    {"enabled firewall adds the rule",
     kExe,
     false,
     true,
     kBin,
     kCurrent,
     false,
     false,
     PreflightCase::kEnabled,
     true,
     {},
     0,
     1},
    {"enabled firewall without rights restarts elevated",
     kExe,
     false,
     false,
     kBin,
     kCurrent,
     false,
     false,
     PreflightCase::kEnabled,
     false,
     {},
     1,
     0},
    {"disabled firewall is not asked",
     kExe,
     false,
     true,
     kBin,
     kCurrent,
     false,
     false,
     PreflightCase::kDisabled,
     true,
     {},
     0,
     0},
};

class PreflightTest : public ::testing::TestWithParam<PreflightCase> {};

TEST_P(PreflightTest, ChecksInOrder) {
    const PreflightCase& c = GetParam();
    FakeSystem system;
    system.remote = c.remote;
    system.admin = c.admin;
    system.folder = c.folder;
    system.engine = c.engine;
    // Without this step the firewall stays null, which is how the case for no firewall is
    // expressed.
    if (c.firewall != PreflightCase::kNoFirewall) {
        system.firewall = new FakeFirewall;
        // The rule is still missing in each case, so an enabled firewall has something to add.
        system.firewall->enabled = c.firewall == PreflightCase::kEnabled;
    }
    PreflightInput input;
    input.exePath = c.exePath;
    input.uac = c.uac;
    // True in each case, against the usual default of a bool, so the loop over the restarts can
    // show that the flag was passed on.
    input.rip = true;
    input.reinstall = c.reinstall;
    EXPECT_EQ(RunPreflightChecks(input, system), c.goesOn);
    EXPECT_EQ(system.messages, c.messages);
    EXPECT_EQ(int(system.relaunches.size()), c.relaunches);
    for (bool rip : system.relaunches) {
        EXPECT_TRUE(rip);
    }
    EXPECT_EQ(system.firewall ? system.firewall->authorizations : 0, c.firewallRulesAdded);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreflightTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PreflightCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so other characters are replaced: a colon and a space become
                             // two underscores. The texts must still differ after that, because
                             // the names have to be unique.
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(DeletePatchingCmdTest, LeftOverJobFileIsRemoved) {
    testing_support::TempDir dir;
    const auto job = dir.write("Patches/patching.cmd", "<job/>");
    FakeSystem system;
    EXPECT_TRUE(DeletePatchingCmd(job.string(), system));
    EXPECT_FALSE(std::filesystem::exists(job));
    EXPECT_TRUE(system.messages.empty());

    // A missing job file is no failure.
    EXPECT_TRUE(DeletePatchingCmd(job.string(), system));
    EXPECT_TRUE(system.messages.empty());
}

// A download can put a folder or a link under the job file's name; it must never stop every later
// start with the "locked" message.
TEST(DeletePatchingCmdTest, WhatOccupiesTheJobFileNameIsClearedAndTheStartGoesOn) {
    // Each case puts something other than a plain file under the job file's name. The callback
    // gets the folder, the job path and a file outside that must survive.
    struct Case {
        const char* what;
        std::function<void(testing_support::TempDir& dir, const std::filesystem::path& job,
                           const std::filesystem::path& outside)>
            make;
    };
    const Case cases[] = {
        {"a folder with a torrent in it",
         [](auto& dir, const auto&, const auto&) {
             dir.write("Patches/patching.cmd/1.0.2.torrent", "d8:announce0:e");
         }},
        {"an empty folder",
         [](auto&, const auto& job, const auto&) { std::filesystem::create_directories(job); }},
        {"a link to a file outside",
         [](auto&, const auto& job, const auto& outside) { std::filesystem::create_symlink(outside, job); }},
        {"a link to a folder",
         [](auto&, const auto& job, const auto& outside) {
             // The link leads to the folder that holds keep.txt, so a removal that followed it
             // would delete that file and fail the last check.
             std::filesystem::create_symlink(outside.parent_path(), job);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        // Created for each case, even those without a link, so the same closing check fits all of
        // them.
        const auto outside = dir.write("outside/keep.txt", "kept");
        const std::filesystem::path job = dir.path() / "Patches/patching.cmd";
        // Creating a link does not create its parent folder, so the folder has to be there before
        // the callback runs.
        std::filesystem::create_directories(job.parent_path());
        c.make(dir, job, outside);
        FakeSystem system;
        EXPECT_TRUE(DeletePatchingCmd(job.string(), system));
        EXPECT_TRUE(system.messages.empty());
        std::error_code error;
        // Looks at the name itself and does not follow links. A plain existence test would report
        // a dangling link as gone although it still occupied the name.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(job, error)));
        EXPECT_EQ(testing_support::TempDir::read(outside), "kept");
    }
}

TEST(DeletePatchingCmdTest, JobFileHeldByAnotherProgramIsReported) {
    testing_support::TempDir dir;
    const auto job = dir.write("Patches/patching.cmd", "<job/>");
    // Through the first pipe the child tells whether it has the lock; through the second the
    // parent tells it to let go.
    int ready[2];
    int stop[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(job.c_str(), O_RDWR | O_CLOEXEC);
        // Start and length stay zero, which makes the lock cover the whole file. The process id
        // must also be zero for this kind of lock.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // The lock belongs to the open file description and lasts until the descriptor closes,
        // here when the child ends. The reply is 1 only if both the open and the lock worked.
        const bool locked = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
        (void)!::write(ready[1], locked ? "1" : "0", 1);
        char ignored;
        (void)!::read(stop[0], &ignored, 1);
        ::_exit(0);
    }
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    // Without this check, a child that failed to get the lock would make the following
    // expectations fail for a misleading reason.
    ASSERT_EQ(locked, '1');

    FakeSystem system;
    EXPECT_TRUE(IsFileLockedByOther(job.string()));
    EXPECT_FALSE(DeletePatchingCmd(job.string(), system));
    EXPECT_TRUE(std::filesystem::exists(job));
    EXPECT_EQ(system.messages, std::vector<int>{StringId::kJobFileLockedMessage});
    // Must hold before the first argument is read, as indexing an empty list would be undefined.
    ASSERT_EQ(system.arguments.size(), 1u);
    EXPECT_EQ(system.arguments[0], std::u16string(job.u16string()));

    (void)!::write(stop[1], "x", 1);
    // Waiting for the child ensures that its descriptor is closed and the lock released before the
    // file is tried again.
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_FALSE(IsFileLockedByOther(job.string()));
    // The same call that failed now succeeds, so the refusal came from the lock and left nothing
    // behind.
    EXPECT_TRUE(DeletePatchingCmd(job.string(), system));
    for (int fd : {ready[0], ready[1], stop[0], stop[1]}) {
        ::close(fd);
    }
}

} // namespace
