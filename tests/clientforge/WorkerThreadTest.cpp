/*
 * Runs the copy worker on its real thread against a generated client folder and checks the result
 * code, the events and the files left behind. WorkerTest holds the adjustable values, turns them
 * into settings when Run is called and joins the thread before returning, so the checks look at a
 * finished run. The recorder's onEvent hook runs on the worker's thread, which lets a test answer
 * a question, request a stop or change the disk at an exact moment. Values and hooks therefore
 * have to be set before Run. Child processes serve where a test needs another user, an ended
 * process or its own mount.
 */
#include "clientforge/worker/WorkerThread.h"

#include "GeneratedClient.h"
#include "WorkerRecorder.h"
#include "clientforge/resources/StringTable.h"
#include "clientforge/worker/PartFiles.h"
#include "clientforge/worker/WorkerSettings.h"
#include "platform/Process.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/log.h>

namespace {

namespace fs = std::filesystem;
using namespace clientforge_testing;
using Worker::Settings::wxWorkerSettings;
using Worker::Thread::wxWorkerThread;

// Room the worker wants to keep free beyond the files it copies. With files of 1000000 bytes in
// all, 5194304 free bytes are enough and 5194303 are not.
constexpr double kMargin = 4194304.0;

wxString U(const fs::path& path) {
    return wxString::FromUTF8(path.string());
}

std::vector<char> Bytes(const std::string& text) {
    return std::vector<char>(text.begin(), text.end());
}

// The lines are numbered so that a cut, repeated or shifted piece cannot compare equal to the
// whole.
std::string CarriedText() {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "carried launcher line " + std::to_string(i) + "\n";
    return text;
}

// The mask can only be read by setting it, so it is changed for a moment and put back. The mask
// belongs to the whole process; call this only while no worker is creating files.
mode_t CurrentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool HasTemporary(const std::map<std::string, std::string>& files) {
    return std::any_of(files.begin(), files.end(),
                       [](const auto& file) { return file.first.find(".part-") != std::string::npos; });
}

class WorkerTest : public ::testing::Test {
public:
    // What a copy of the whole client holds, the launcher already written.
    std::map<std::string, std::string> ExpectedCopy(const std::vector<std::string>& without = {}) const {
        // `without` names files that the source lacks, so they cannot be expected in the copy
        // either.
        std::map<std::string, std::string> files;
        for (const ClientFile& file : kClientFiles) {
            if (file.copied && std::find(without.begin(), without.end(), file.path) == without.end())
                files[file.path] = ContentOf(file.path, largeSize);
        }
        // Set after the loop to replace the client's own launcher content, just as the run
        // replaces the copied launcher at its end.
        files[kClientLauncher] = CarriedText();
        return files;
    }

    // Counts the client's launcher at its own size, not at the size of the carried one, because
    // the client's file is what the copy step handles.
    double CopiedSize() const {
        double total = 0;
        for (const ClientFile& file : kClientFiles) {
            if (file.copied)
                total += static_cast<double>(ContentOf(file.path, largeSize).size());
        }
        return total;
    }

    std::shared_ptr<wxWorkerSettings> MakeSettings(const wxString& sourceText,
                                                   const wxString& destinationText) {
        // The settings take the fixture's values at this point; a value changed after Run has
        // begun does not reach them by way of this method.
        auto made = std::make_shared<wxWorkerSettings>(destinationText, sink, sourceText, dir / "program");
        made->SetFreeSpace(freeSpace);
        made->SetLauncherBytes(launcherBytes);
        return made;
    }

    int Run(const wxString& sourceText, const wxString& destinationText) {
        // Stored in the member before the thread starts, because hooks call worker->RequestStop()
        // from within the run. A second Run replaces a worker that has already been joined.
        worker = std::make_unique<wxWorkerThread>(MakeSettings(sourceText, destinationText));
        EXPECT_TRUE(worker->Run());
        // Without the join, the result code and the recorded events would be read while the worker
        // still changes them.
        worker->Join();
        return worker->ResultCode();
    }
    int Run() { return Run(U(source), U(destination)); }

    std::vector<std::string> ProgressPaths() const {
        std::vector<std::string> paths;
        for (const auto& event : recorder.Events(Worker::kProgressEventId))
            paths.push_back(event.text);
        return paths;
    }

    testing_support::TempDir dir;
    fs::path source = dir / "Talvor Online";
    fs::path destination = dir / "copy";
    std::size_t largeSize = 48 * 1024;
    // Plenty by default, so that the real disk's free space does not decide a test.
    std::optional<double> freeSpace = 1e12;
    std::optional<std::vector<char>> launcherBytes = Bytes(CarriedText());
    // The sink points at the recorder, so the recorder is declared before it. Members are
    // destroyed in reverse order: first the worker, then the sink, then the recorder.
    WorkerRecorder recorder;
    std::shared_ptr<Worker::WorkerEventSink> sink = std::make_shared<Worker::WorkerEventSink>(&recorder);
    std::unique_ptr<wxWorkerThread> worker;
};

struct SeparatorCase {
    const char* sourceEnd;
    const char* destinationEnd;
};

class WorkerCopy : public WorkerTest, public ::testing::WithParamInterface<SeparatorCase> {};

TEST_P(WorkerCopy, TakesExactlyTheIncludedFilesWithTheirModesAndWritesTheLauncher) {
    WriteClient(source, largeSize);
    // The endings are added to the text of both folders. They must not show in the result: the
    // done event below is compared with a path built without them.
    const int code = Run(U(source) + GetParam().sourceEnd, U(destination) + GetParam().destinationEnd);
    ASSERT_EQ(code, 0);

    EXPECT_EQ(FilesBelow(destination), ExpectedCopy());
    for (const ClientFile& file : kClientFiles) {
        // The launcher is left out here because the carried one replaces it with a mode of its
        // own, checked after the loop.
        if (file.copied && std::string(file.path) != kClientLauncher) {
            EXPECT_EQ(ModeOf(destination / file.path), file.mode) << file.path;
        }
    }
    // With a umask of 022 this is 0755.
    EXPECT_EQ(ModeOf(destination / kClientLauncher), 0777 & ~CurrentUmask());

    // One progress event per copied file, in walk order, the left-out files counted in the percentage.
    std::set<std::string> expectedPaths;
    for (const ClientFile& file : kClientFiles) {
        if (file.copied)
            expectedPaths.insert(std::string("/") + file.path);
    }
    const auto progress = recorder.Events(Worker::kProgressEventId);
    // The equal count together with the equal set below shows that no path is reported twice.
    EXPECT_EQ(progress.size(), expectedPaths.size());
    const auto paths = ProgressPaths();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expectedPaths);
    // File i of all n files below the source reports 100 * i / n, whether the others are copied or not.
    const std::size_t n = std::size(kClientFiles);
    // A multiset, because shares repeat once there are more than 100 files: with n = 200, files 0
    // and 1 both give 0. With n = 30, file 7 gives 700 / 30 = 23.
    std::multiset<int> unused;
    for (std::size_t i = 0; i < n; ++i)
        unused.insert(static_cast<int>(100 * i / n));
    for (std::size_t i = 0; i < progress.size(); ++i) {
        const auto slot = unused.find(progress[i].number);
        ASSERT_NE(slot, unused.end()) << progress[i].number << " is no share of " << n << " files";
        // Taking the share out lets it serve for one event only. The shares of files that are not
        // copied remain unused.
        unused.erase(slot);
        if (i > 0) {
            EXPECT_GE(progress[i].number, progress[i - 1].number);
        }
    }

    const auto events = recorder.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().id, Worker::kDoneEventId);
    EXPECT_EQ(events.back().number, 0);
    EXPECT_EQ(events.back().text, (destination / kClientLauncher).string());
    EXPECT_EQ(recorder.Events(Worker::kDoneEventId).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(TrailingSeparators, WorkerCopy,
                         ::testing::Values(SeparatorCase{"", ""}, SeparatorCase{"", "/"},
                                           SeparatorCase{"/", ""}, SeparatorCase{"/", "/"},
                                           SeparatorCase{"", "\\"}));

struct LauncherCase {
    const char* name;
    bool readOnly; // the client's own launcher, and so its copy, cannot be written
    bool running;  // the copy's launcher is a running program when the copy is made
};

class CarriedLauncher : public WorkerTest, public ::testing::WithParamInterface<LauncherCase> {};

TEST_P(CarriedLauncher, IsTheBuiltLauncherByteForByteAndExecutable) {
    WriteClient(source, largeSize);
    // Done before the run, since a copied file takes over the mode of its source.
    if (GetParam().readOnly)
        ::chmod((source / kClientLauncher).c_str(), 0444);
    platform::Process running;
    if (GetParam().running) {
        fs::create_directories((destination / kClientLauncher).parent_path());
        fs::copy_file("/bin/sleep", destination / kClientLauncher);
        std::error_code error;
        // Linux refuses to open the file of a running program for writing, so this case passes
        // only if a new file takes over the name. The sleep is long enough to outlast the run.
        running = platform::Process::Start(
            {(destination / kClientLauncher).string(), {"sleep", "600"}, {}, {}}, error);
        ASSERT_TRUE(running) << error.message();
    }
    // With no bytes given, the worker falls back on the launcher built into the program, which is
    // compared with LAUNCHER_PROGRAM below.
    launcherBytes.reset();
    const int code = Run();
    // Ended before the first assertion, because a failing ASSERT leaves the test and would leave
    // the process behind.
    if (running) {
        running.Terminate(0);
        running.Wait();
    }
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ReadAll(destination / kClientLauncher), ReadAll(LAUNCHER_PROGRAM));
    EXPECT_EQ(ModeOf(destination / kClientLauncher), 0777 & ~CurrentUmask());
    // A lower-case folder here would mean that the launcher was written beside the client's "Bin"
    // instead of into it.
    EXPECT_FALSE(fs::exists(destination / "bin"));
    EXPECT_FALSE(HasTemporary(FilesBelow(destination)));
}

INSTANTIATE_TEST_SUITE_P(Cases, CarriedLauncher,
                         ::testing::Values(LauncherCase{"plain", false, false},
                                           LauncherCase{"read_only", true, false},
                                           LauncherCase{"running", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, TheLauncherReplacesOneInAnotherLetterCaseInsteadOfGoingBesideIt) {
    WriteClient(source, largeSize);
    ASSERT_EQ(Run(), 0);
    // The client's "Bin/Launcher.EXE" is the file the carried launcher replaces.
    EXPECT_EQ(ReadAll(destination / kClientLauncher), CarriedText());
    EXPECT_EQ(recorder.Events(Worker::kDoneEventId).at(0).text, (destination / kClientLauncher).string());
    EXPECT_FALSE(fs::exists(destination / "bin"));
}

// What one run ends with, beside its code.
struct Outcome {
    // A reference to the running test, through which a check reaches the recorder, the folders and
    // the adjustable values.
    WorkerTest& test;
    int code;
    std::string text;
    std::map<std::string, std::string> copy;
};

struct CodeCase {
    const char* name;
    // Runs before the worker is made. It may point the run at another destination through the
    // reference; the fixture's own `destination` stays as it was.
    std::function<void(WorkerTest&, fs::path& destination)> setup;
    int code;
    std::function<void(const Outcome&)> check;
};

class ResultCodes : public WorkerTest, public ::testing::WithParamInterface<CodeCase> {};

// A client without this file can still be copied, but the worker asks first. That makes it the
// means to bring about the question.
const std::vector<std::string> kWithoutInclude = {"Data/Types/Types.XML"};

// The codes these cases expect: 0 for a finished copy, 2 for an unusable carried launcher, 4 for a
// destination that is refused or cannot be made, 6 for a file that cannot be copied, 11 for too
// little space, 12 for a cancel or stop, and 13 for missing critical files.
const CodeCase kCodeCases[] = {
    {"critical_files_missing",
     [](WorkerTest& t, fs::path&) {
         WriteClient(t.source, 1024, {"Bin/ZLIB1.dll", "PROFILES/Game.Version"});
     },
     13,
     [](const Outcome& o) {
         // The missing files are listed in lower case with backslashes, one to a line, even though
         // the client spells the first "Bin/ZLIB1.dll".
         EXPECT_EQ(o.text, "\\bin\\zlib1.dll\n\\profiles\\game.version\n");
         EXPECT_TRUE(o.copy.empty());
         EXPECT_TRUE(o.test.ProgressPaths().empty());
         EXPECT_FALSE(fs::exists(o.test.destination));
     }},
    {"question_answered_ok",
     [](WorkerTest& t, fs::path&) {
         WriteClient(t.source, t.largeSize, kWithoutInclude);
         // The answer is given while the event is still being queued, on the worker's own thread,
         // so it is there before the worker could begin to wait for it.
         t.recorder.onEvent = [](const WorkerEventRecord& e) {
             if (e.question)
                 e.question->Answer(true);
         };
     },
     0,
     [](const Outcome& o) {
         const auto questions = o.test.recorder.Events(Worker::kQuestionEventId);
         ASSERT_EQ(questions.size(), 1u);
         EXPECT_EQ(questions[0].text, "\\data\\types\\types.xml\n");
         EXPECT_EQ(o.copy, o.test.ExpectedCopy(kWithoutInclude));
     }},
    {"question_cancelled",
     [](WorkerTest& t, fs::path&) {
         WriteClient(t.source, 1024, kWithoutInclude);
         t.recorder.onEvent = [](const WorkerEventRecord& e) {
             if (e.question)
                 e.question->Answer(false);
         };
     },
     12,
     [](const Outcome& o) {
         EXPECT_TRUE(o.copy.empty());
         EXPECT_FALSE(fs::exists(o.test.destination));
     }},
    {"stop_while_asked",
     [](WorkerTest& t, fs::path&) {
         WriteClient(t.source, 1024, kWithoutInclude);
         // The question is left unanswered on purpose: the stop alone has to end the wait, or Run
         // would hang in its join.
         t.recorder.onEvent = [&t](const WorkerEventRecord& e) {
             if (e.question)
                 t.worker->RequestStop();
         };
     },
     12,
     [](const Outcome& o) {
         EXPECT_TRUE(o.copy.empty());
         EXPECT_EQ(o.test.recorder.Events(Worker::kQuestionEventId).size(), 1u);
         EXPECT_FALSE(fs::exists(o.test.destination));
     }},
    {"window_gone_before_the_question",
     [](WorkerTest& t, fs::path&) {
         WriteClient(t.source, 1024, kWithoutInclude);
         // With the sink detached nobody can answer, so the worker must treat the question as
         // cancelled instead of waiting. No event arrives either, not even the done event.
         t.sink->Detach();
     },
     12,
     [](const Outcome& o) {
         EXPECT_TRUE(o.copy.empty());
         EXPECT_TRUE(o.test.recorder.Events().empty());
         EXPECT_FALSE(fs::exists(o.test.destination));
     }},
    {"destination_below_a_regular_file",
     [](WorkerTest& t, fs::path& destination) {
         WriteClient(t.source, 1024);
         // The parent is a regular file, so no folder can be made below it.
         destination = t.dir.write("file", "x") / "copy";
     },
     4, [](const Outcome& o) { EXPECT_EQ(ReadAll(o.test.dir / "file"), "x"); }},
    {"destination_is_the_source",
     [](WorkerTest& t, fs::path& destination) {
         WriteClient(t.source, 1024);
         destination = t.source;
     },
     4,
     [](const Outcome& o) {
         // The launcher still has the client's content, so nothing was written over the source.
         // Its content does not depend on the large size, hence the 0.
         EXPECT_EQ(ReadAll(o.test.source / kClientLauncher), ContentOf(kClientLauncher, 0));
     }},
    {"destination_is_the_source_through_a_link",
     [](WorkerTest& t, fs::path& destination) {
         WriteClient(t.source, 1024);
         destination = t.dir / "link";
         // The two paths differ as text, so the match has to be found by comparing the folders
         // themselves.
         fs::create_directory_symlink(t.source, destination);
     },
     4,
     [](const Outcome& o) {
         EXPECT_EQ(ReadAll(o.test.source / kClientLauncher), ContentOf(kClientLauncher, 0));
     }},
    {"refused_run_removes_the_parents_it_made",
     [](WorkerTest& t, fs::path& destination) {
         WriteClient(t.source, 1024, {"Bin/ZLIB1.dll"});
         // None of the three levels exists yet, so the refused run has to take back "new" and
         // "deeper" as well as the copy's folder.
         destination = t.dir / "new" / "deeper" / "copy";
     },
     13, [](const Outcome& o) { EXPECT_FALSE(fs::exists(o.test.dir / "new")); }},
    {"failed_run_removes_the_folders_it_made",
     [](WorkerTest& t, fs::path& destination) {
         WriteClient(t.source, 1024);
         destination = t.dir / "new" / "copy";
         t.freeSpace = 0;
     },
     11, [](const Outcome& o) { EXPECT_FALSE(fs::exists(o.test.dir / "new")); }},
    {"refused_run_keeps_an_existing_destination",
     [](WorkerTest& t, fs::path&) {
         WriteClient(t.source, 1024, {"Bin/ZLIB1.dll"});
         // The folder was there before the run and is not the worker's to remove, even though it
         // holds no files.
         fs::create_directories(t.destination / "empty");
     },
     13, [](const Outcome& o) { EXPECT_TRUE(fs::is_directory(o.test.destination / "empty")); }},
    {"destination_holds_a_file_named_bin",
     [](WorkerTest& t, fs::path& destination) {
         WriteClient(t.source, 1024);
         // The client's folder is "Bin", but names are matched without regard to letter case, so
         // this file stands in its way. It must be left as it is.
         t.dir.write(destination.lexically_relative(t.dir.path()) / "bin", "not a folder");
     },
     6, [](const Outcome& o) { EXPECT_EQ(o.copy.at("bin"), "not a folder"); }},
    {"free_space_exactly_the_margin",
     [](WorkerTest& t, fs::path&) {
         WriteClient(t.source, t.largeSize);
         t.freeSpace = t.CopiedSize() + kMargin;
     },
     0, [](const Outcome& o) { EXPECT_EQ(o.copy, o.test.ExpectedCopy()); }},
    {"free_space_one_byte_short",
     [](WorkerTest& t, fs::path&) {
         WriteClient(t.source, t.largeSize);
         t.freeSpace = t.CopiedSize() + kMargin - 1;
     },
     11,
     [](const Outcome& o) {
         // Every file but the last one is copied; the one that would cross the margin is not.
         const auto progress = o.test.ProgressPaths();
         // The last path reported is the file that did not fit. It is taken out of the
         // expectation, without the leading slash that events put before a path.
         auto expected = o.test.ExpectedCopy();
         ASSERT_EQ(progress.size(), expected.size());
         expected.erase(progress.back().substr(1));
         const auto launcher = expected.find(kClientLauncher);
         // The run ended before the carried launcher was written, so a launcher already copied
         // still has the client's content. It is absent if it was itself the file that did not
         // fit.
         if (launcher != expected.end())
             launcher->second = ContentOf(kClientLauncher, 0);
         EXPECT_EQ(o.copy, expected);
     }},
    {"no_free_space",
     [](WorkerTest& t, fs::path&) {
         WriteClient(t.source, 1024);
         t.freeSpace = 0;
     },
     11,
     [](const Outcome& o) {
         // A file is reported before its space is checked, so one event arrives although nothing
         // is copied.
         EXPECT_EQ(o.test.ProgressPaths().size(), 1u);
         EXPECT_TRUE(o.copy.empty());
         EXPECT_FALSE(fs::exists(o.test.destination));
     }},
    {"carried_launcher_of_one_byte",
     [](WorkerTest& t, fs::path&) {
         WriteClient(t.source, 1024);
         t.launcherBytes = Bytes("x");
     },
     2,
     [](const Outcome& o) {
         EXPECT_TRUE(o.text.empty());
         // The unusable launcher must not replace the one already copied from the client.
         EXPECT_EQ(o.copy.at(kClientLauncher), ContentOf(kClientLauncher, 0));
     }},
    {"existing_destination",
     [](WorkerTest& t, fs::path& destination) {
         WriteClient(t.source, t.largeSize);
         // One file that the client also has, and must be overwritten, and one it does not know,
         // which must stay.
         t.dir.write(destination.lexically_relative(t.dir.path()) / "Bin/ZLIB1.dll", "stale");
         t.dir.write(destination.lexically_relative(t.dir.path()) / "notes.txt", "mine");
     },
     0,
     [](const Outcome& o) {
         auto expected = o.test.ExpectedCopy();
         expected["notes.txt"] = "mine";
         EXPECT_EQ(o.copy, expected);
     }},
};

TEST_P(ResultCodes, EndWithTheirCodeAndLeaveTheFilesAsTheyShouldBe) {
    const CodeCase& c = GetParam();
    fs::path target = destination;
    c.setup(*this, target);
    const int code = Run(U(source), U(target));
    EXPECT_EQ(code, c.code);
    const auto done = recorder.Events(Worker::kDoneEventId);
    // A run whose window is gone records nothing, so there is no done event to check in that case.
    if (sink && !recorder.Events().empty()) {
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].number, code);
    }
    std::error_code error;
    // When the target is the source itself, listing it would show the client and not a copy, so
    // the map stays empty. The error argument keeps a missing folder from throwing.
    const Outcome outcome{*this, code, worker->ResultText().utf8_string(),
                          fs::equivalent(target, source, error) ? std::map<std::string, std::string>{}
                                                                : FilesBelow(destination)};
    EXPECT_FALSE(HasTemporary(outcome.copy));
    c.check(outcome);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultCodes, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A destination inside the client would take the earlier copies along on every run.
class DestinationInsideTheSource : public WorkerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DestinationInsideTheSource, IsRefusedBeforeAnythingIsWritten) {
    WriteClient(source, 1024);
    fs::create_directory_symlink(source, dir / "link");
    const auto before = FilesBelow(source);
    const fs::path target = dir / GetParam();
    // Two runs, because anything left by the first could change the answer of the second.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(Run(U(source), U(target)), 4);
        EXPECT_NE(worker->ResultText().utf8_string().find(target.string()), std::string::npos)
            << worker->ResultText();
        EXPECT_TRUE(ProgressPaths().empty());
    }
    EXPECT_EQ(FilesBelow(source), before);
    EXPECT_FALSE(fs::exists(target));
}

INSTANTIATE_TEST_SUITE_P(Cases, DestinationInsideTheSource,
                         ::testing::Values("Talvor Online/copy", "Talvor Online/Bin/new/deeper", "link/copy",
                                           "Talvor Online/./Bin/../copy"));

constexpr uid_t kOtherUser = 65534;

// Runs `body` in a child process as another local user; true when it returned true there.
bool AsOtherUser(const std::function<bool()>& body) {
    // A process cannot take back such a change of user, so it happens in a child and the test
    // keeps its own rights.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The group goes first, since after the user has changed the process may no longer be
        // allowed to change it. `body` does not run unless both changes succeeded.
        const bool done = ::setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
                          ::setresuid(kOtherUser, kOtherUser, kOtherUser) == 0 && body();
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    // A child that ended by a signal counts as failed, as does one that could not switch user.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The copy proposed in a folder where every user may make folders (as /tmp): the name taken first.
class DestinationOfAnotherUser : public WorkerTest {
public:
    void SetUp() override {
        // The other user reaches the shared folder through the test's own.
        ::chmod(dir.path().c_str(), 0755);
        // The chmod that follows sets the exact mode, which one given at creation would lose to
        // the umask. With the sticky bit, users may remove or rename only their own entries in the
        // folder.
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        destination = shared / "Talvor Online_copy";
        WriteClient(source, largeSize);
    }

    // Nothing copied into it, nothing asked, and the refusal names the folder.
    void ExpectRefusedWithNothingWritten(const fs::path& folder) {
        // `folder` is passed separately because the destination can be a link; what has to stay
        // empty then is the folder behind it.
        EXPECT_EQ(worker->ResultCode(), Worker::Thread::kForeignDestination);
        EXPECT_NE(worker->ResultText().utf8_string().find(destination.string()), std::string::npos)
            << worker->ResultText();
        // The first line is the table's text for the code; the folder's path comes somewhere in
        // the whole text.
        EXPECT_EQ(worker->ResultText().BeforeFirst('\n'),
                  StringTable::ErrorText(Worker::Thread::kForeignDestination));
        EXPECT_TRUE(ProgressPaths().empty());
        EXPECT_TRUE(fs::is_directory(folder)) << "another user's folder is not removed";
        EXPECT_TRUE(fs::is_empty(folder));
        const auto done = recorder.Events(Worker::kDoneEventId);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].number, Worker::Thread::kForeignDestination);
    }

    fs::path shared = dir / "shared";
};

struct ForeignCase {
    const char* name;
    std::function<bool(const fs::path& destination, const fs::path& shared)> make;
    const char* folder; // the folder the copy would have gone into, below the shared one
};

class ForeignDestinations : public DestinationOfAnotherUser,
                            public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignDestinations, AreRefusedBeforeAnythingIsWritten) {
    // Checked first, so that a case that could not be set up does not pass or fail for another
    // reason.
    ASSERT_TRUE(GetParam().make(destination, shared));
    EXPECT_EQ(Run(), Worker::Thread::kForeignDestination);
    ExpectRefusedWithNothingWritten(shared / GetParam().folder);
}

const ForeignCase kForeignCases[] = {
    {"another_users_folder_open_to_all",
     [](const fs::path& d, const fs::path&) {
         // mkdir cuts its mode by the umask, so chmod sets it again in full.
         return AsOtherUser([&] { return ::mkdir(d.c_str(), 0777) == 0 && ::chmod(d.c_str(), 0777) == 0; });
     },
     "Talvor Online_copy"},
    {"another_users_folder_closed_to_others",
     [](const fs::path& d, const fs::path&) {
         return AsOtherUser([&] { return ::mkdir(d.c_str(), 0755) == 0 && ::chmod(d.c_str(), 0755) == 0; });
     },
     "Talvor Online_copy"},
    {"own_folder_open_to_all",
     [](const fs::path& d, const fs::path&) {
         return ::mkdir(d.c_str(), 0755) == 0 && ::chmod(d.c_str(), 0777) == 0;
     },
     "Talvor Online_copy"},
    {"own_folder_open_to_another_group",
     [](const fs::path& d, const fs::path&) {
         // The folder belongs to the player, but a group other than the player's may write to it,
         // and that alone has to be enough for a refusal.
         return ::mkdir(d.c_str(), 0755) == 0 && ::chown(d.c_str(), ::geteuid(), kOtherUser) == 0 &&
                ::chmod(d.c_str(), 0775) == 0;
     },
     "Talvor Online_copy"},
    {"another_users_link_to_an_own_folder",
     [](const fs::path& d, const fs::path& shared) {
         // The folder behind the link would be accepted by itself. What makes the difference is
         // that another user made the link and could point it elsewhere.
         const fs::path own = shared / "mine";
         return ::mkdir(own.c_str(), 0755) == 0 && ::chmod(own.c_str(), 0755) == 0 &&
                AsOtherUser([&] { return ::symlink(own.c_str(), d.c_str()) == 0; });
     },
     "mine"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ForeignDestinations, ::testing::ValuesIn(kForeignCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DestinationOfAnotherUser, OneMadeWhileThePlayerAnswersIsRefusedAndKept) {
    // The missing file brings up the question, and so a pause between the first look at the
    // destination and the first write.
    fs::remove(source / kWithoutInclude.front());
    bool made = false;
    recorder.onEvent = [&](const WorkerEventRecord& e) {
        if (!e.question)
            return;
        // The folder appears only now, so a check made before the question cannot have seen it.
        // The worker has to check again when it comes to use the folder.
        made = AsOtherUser([&] {
            return ::mkdir(destination.c_str(), 0777) == 0 && ::chmod(destination.c_str(), 0777) == 0;
        });
        e.question->Answer(true);
    };
    EXPECT_EQ(Run(), Worker::Thread::kForeignDestination);
    // If the folder had not been made, the refusal above would prove nothing.
    ASSERT_TRUE(made);
    ExpectRefusedWithNothingWritten(destination);
}

TEST_F(DestinationOfAnotherUser, ANewOneIsThePlayersWithThePlayersMode) {
    ASSERT_EQ(Run(), 0);
    struct stat status {};
    // lstat does not follow a link, so it is the destination itself that is examined.
    ASSERT_EQ(::lstat(destination.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(status.st_mode & 07777, 0777 & ~CurrentUmask());
    EXPECT_EQ(FilesBelow(destination), ExpectedCopy());
}

// Every warning the program's log receives, from any thread.
class LogCapture : public wxLog {
public:
    // Takes the log over while the object lives and remembers the former target, which the
    // destructor puts back.
    LogCapture() : previous_(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(previous_); }
    std::vector<std::string> Lines() {
        // wxWidgets holds back messages from other threads until the main thread flushes them.
        // This must come before the lock, because flushing calls DoLogTextAtLevel, which takes the
        // same mutex.
        wxLog::FlushActive();
        std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(text.utf8_string());
    }

private:
    wxLog* previous_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(WorkerTest, LinksNeverBringInWhatLiesOutsideTheClient) {
    WriteClient(source, largeSize);
    const fs::path secret = dir.write("outside/secret.key", "private key");
    struct Link {
        const char* name;
        fs::path target;
        const char* copiedFrom; // the client's file it stands for; null when it is left out
    };
    // Links to files within the client are copied as those files, also through a second link such
    // as chain.lnk. Links to folders are left out even when they stay inside, as are those that
    // lead outside or nowhere.
    const Link links[] = {
        {"Bin/pack.lnk", "../Data/Packs/base.pak", kLargeFile},
        {"Bin/log.lnk", source / "Uninstall.LOG", "Uninstall.LOG"},
        {"Bin/chain.lnk", "pack.lnk", kLargeFile},
        {"Bin/key.lnk", secret, nullptr},
        {"Bin/escape.lnk", "../../outside/secret.key", nullptr},
        {"Bin/shadow.lnk", "/etc/shadow", nullptr},
        {"Bin/outside", dir / "outside", nullptr},
        {"Bin/own folder", "../Data", nullptr},
        {"Bin/dangling.lnk", "nowhere", nullptr},
        {"PROFILES/key.lnk", secret, nullptr},
    };
    for (const Link& link : links)
        fs::create_symlink(link.target, source / link.name);

    LogCapture log;
    ASSERT_EQ(Run(), 0);

    auto expected = ExpectedCopy();
    for (const Link& link : links) {
        if (link.copiedFrom)
            expected[link.name] = ContentOf(link.copiedFrom, largeSize);
    }
    EXPECT_EQ(FilesBelow(destination), expected);
    // The iterator does not descend into linked folders by default, and a link brought into the
    // copy would show up here as a link.
    for (fs::recursive_directory_iterator it(destination), end; it != end; ++it)
        EXPECT_FALSE(it->is_symlink()) << it->path();
    const auto lines = log.Lines();
    for (const Link& link : links) {
        const auto named = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find((source / link.name).string()) != std::string::npos;
        });
        // A link left out is named in exactly one warning, a copied one in none.
        EXPECT_EQ(named, link.copiedFrom ? 0 : 1) << link.name;
    }
}

TEST_F(WorkerTest, AFileTurnedIntoALinkAfterTheListingIsNotRead) {
    // The walk hands over the name; the open must not follow what it has become since.
    WriteClient(source, 1024);
    const fs::path secret = dir.write("outside/secret.key", "private key");
    recorder.onEvent = [&](const WorkerEventRecord& e) {
        // The progress event comes before the file is opened, so the swap falls between the
        // listing and the open.
        if (e.id == Worker::kProgressEventId && e.text == "/Bin/ZLIB1.dll") {
            fs::remove(source / "Bin/ZLIB1.dll");
            fs::create_symlink(secret, source / "Bin/ZLIB1.dll");
        }
    };
    EXPECT_EQ(Run(), 6);
    for (const auto& [path, content] : FilesBelow(destination))
        EXPECT_NE(content, "private key") << path;
}

// The client's folders swapped for links to an outside folder that has the same names, once the walk
// has listed the files and before the first is read.
struct SwapCase {
    const char* name;
    bool root; // the client's own folder swapped, not the folders in it
    int code;
};

class SwappedAfterTheWalk : public WorkerTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedAfterTheWalk, NothingOutsideTheClientIsRead) {
    WriteClient(source, largeSize);
    const fs::path outside = dir / "outside";
    // The outside files carry the same names, so a wrongly followed path would be read without an
    // error. Their text gives them away in the copy.
    for (const ClientFile& file : kClientFiles)
        dir.write(fs::path("outside") / file.path, "outside file " + std::string(file.path));
    const fs::path moved = dir / "moved away";
    bool swapped = false;
    recorder.onEvent = [&](const WorkerEventRecord& e) {
        // The swap is done once, at the first progress event, before the first file is read.
        if (e.id != Worker::kProgressEventId || swapped)
            return;
        swapped = true;
        // When the client's own folder is swapped, the worker still reads through the folder it
        // holds open, so the run succeeds with code 0. Swapped folders inside it are met as links
        // and the run ends with 6.
        if (GetParam().root) {
            fs::rename(source, moved);
            fs::create_directory_symlink(outside, source);
            return;
        }
        // Files lying directly in the client stay where they are; a folder such as "Bin" moves to
        // "moved away-Bin" beside the client.
        for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
            if (!entry.is_directory())
                continue;
            const fs::path name = entry.path().filename();
            fs::rename(entry.path(), moved.string() + "-" + name.string());
            fs::create_directory_symlink(outside / name, entry.path());
        }
    };
    EXPECT_EQ(Run(), GetParam().code);
    ASSERT_TRUE(swapped);
    for (const auto& [path, content] : FilesBelow(destination))
        EXPECT_EQ(content.find("outside file"), std::string::npos) << path;
    if (GetParam().code == 0) {
        // The client's folder held from the start is still what is read, under its new name.
        EXPECT_EQ(FilesBelow(destination), ExpectedCopy());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SwappedAfterTheWalk,
                         ::testing::Values(SwapCase{"its_folders", false, 6},
                                           SwapCase{"the_client", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, PartFilesOfAKilledCopyGoAndThoseOfARunningOneStay) {
    WriteClient(source, largeSize);
    // A child that ends at once supplies a process id that was real but no longer runs. It has to
    // be waited for, since an ended child keeps its id until then.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    // Guards the test against the id having been given to a new process already.
    ASSERT_FALSE(Worker::ProcessRuns(gone));

    // Writes a leftover under the name the worker itself would use for this target, process id and
    // counter.
    const auto part = [&](const char* target, pid_t pid, unsigned n) {
        const fs::path path = Worker::PartFileName(destination / target, pid, n);
        return dir.write(path.lexically_relative(dir.path()), "half");
    };
    const fs::path stalePack = part(kLargeFile, gone, 7);
    const fs::path staleLauncher = part(kClientLauncher, gone, 0);
    // This folder is not one of the client's, so the clearing has to go through the whole
    // destination.
    const fs::path staleElsewhere = part("Own/notes.txt", gone, 1);
    // The parent process lives on while the test runs, so its part file counts as one still being
    // written.
    const fs::path living = part(kLargeFile, ::getppid(), 2);
    // Here the writer is not a number, and the name below lacks the leading dot. Neither is a part
    // file, so both belong to the player and stay.
    const fs::path lookalike = dir.write("copy/Bin/.notes.part-x-1", "mine");
    const fs::path ownFile = dir.write("copy/Bin/plain.part-1-1", "mine");

    ASSERT_EQ(Run(), 0);
    EXPECT_FALSE(fs::exists(stalePack));
    EXPECT_FALSE(fs::exists(staleLauncher));
    EXPECT_FALSE(fs::exists(staleElsewhere));
    EXPECT_TRUE(fs::exists(living));
    EXPECT_TRUE(fs::exists(lookalike));
    EXPECT_TRUE(fs::exists(ownFile));
}

TEST(PartFileNames, AreReadBackOnlyInTheirOwnForm) {
    // The form is a dot, the target's name, ".part-", the process id, a dash and the counter.
    // Reading the name back gives the process id.
    EXPECT_EQ(Worker::PartFileWriter(Worker::PartFileName("/x/base.pak", 4321, 9).filename().string()), 4321);
    EXPECT_EQ(Worker::PartFileWriter(".a.part-1-0"), 1);
    // The result 0 means that the name is no part file, which is why an id of 0 is refused too.
    // The list also has an empty target name, missing or trailing characters and an id too large
    // for a number.
    for (const char* name :
         {"base.pak.part-12-0", ".part-12-0", "..part-12-0", ".a.part-12", ".a.part--1", ".a.part-12-",
          ".a.part-x-1", ".a.part-0-1", ".a.part-12-1x", ".a.part-99999999999999999999-1"})
        EXPECT_EQ(Worker::PartFileWriter(name), 0) << name;
}

TEST_F(WorkerTest, AStopDuringALargeFileDropsItAndKeepsTheFilesBefore) {
    // One and a half chunks, so the file needs more than one step and a stop can take effect
    // partway through.
    largeSize = 3 * Worker::Thread::kChunkSize / 2;
    WriteClient(source, largeSize);
    recorder.onEvent = [this](const WorkerEventRecord& e) {
        if (e.id == Worker::kProgressEventId && e.text == std::string("/") + kLargeFile)
            worker->RequestStop();
    };
    ASSERT_EQ(Run(), 12);
    const auto progress = ProgressPaths();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::string("/") + kLargeFile);
    std::map<std::string, std::string> expected;
    // The last path reported is the file that was dropped. Writing the bound as i + 1 avoids
    // taking 1 from an unsigned size. The launcher, if copied, still has the client's content, as
    // the run ended before replacing it.
    for (std::size_t i = 0; i + 1 < progress.size(); ++i)
        expected[progress[i].substr(1)] = ContentOf(progress[i].substr(1), largeSize);
    EXPECT_EQ(FilesBelow(destination), expected);
}

// A disk that fills during the copy: a small memory file system of the child's own, or, where the
// system refuses the mount, a limit on the size of the child's files.
struct DiskFullCase {
    const char* name;
    std::size_t largeSize;
    std::size_t launcherSize;
    const char* room; // the file system's size
    rlim_t fileLimit;
    int code;
};

class DiskFull : public WorkerTest, public ::testing::WithParamInterface<DiskFullCase> {
public:
    // The child's verdict: the worker's code, or 100 and more when a file is wrong.
    int CopyInChild() {
        const int code = Run();
        const auto copy = FilesBelow(destination);
        if (HasTemporary(copy))
            return 101;
        for (const auto& [path, content] : copy) {
            // The launcher is compared with the client's content as well, because in neither case
            // may the carried one have replaced it.
            if (content != ContentOf(path, largeSize))
                return 102;
        }
        return code;
    }
};

TEST_P(DiskFull, LeavesNoHalfFileUnderARealNameAndNoTemporary) {
    const DiskFullCase& c = GetParam();
    largeSize = c.largeSize;
    launcherBytes = std::vector<char>(c.launcherSize, 'L');
    WriteClient(source, largeSize);
    // Made before the fork, because the memory file system needs an existing folder to be mounted
    // on.
    fs::create_directories(destination);

    int status = 0;
    // The worker's thread is started only within the child, since a fork carries over no thread
    // but the calling one.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the child's view of the mounts changes; the mount goes with it.
        const bool privateMounts = ::unshare(CLONE_NEWNS) == 0 &&
                                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                                   ::mount("tmpfs", destination.c_str(), "tmpfs", 0,
                                           (std::string("mode=0755,size=") + c.room).c_str()) == 0;
        // 250 tells the parent that the mount was refused. It lies apart from the worker's codes
        // and from 101 and 102.
        if (privateMounts)
            ::_exit(CopyInChild());
        ::_exit(250);
    }
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    if (code == 250) {
        std::cout << "no private mount here: the file size limit stands in for the full disk\n";
        // The same copy is run again under the file size limit, and the child's verdict replaces
        // the 250.
        ASSERT_TRUE(io_testing::RunWithFileSizeLimit(
            c.fileLimit, [this] { return CopyInChild(); }, &code));
    }
    EXPECT_EQ(code, c.code);
}

// In the first case a file of 512 KiB does not fit into 128 KiB, so the copying itself fails with
// 6. In the second, the 8 KiB file fits but the 512 KiB launcher exceeds both the 256 KiB of room
// and the 128 KiB limit, which gives 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskFull,
    ::testing::Values(DiskFullCase{"copy_fails_mid_file", 512 * 1024, 1024, "128k", 128 * 1024, 6},
                      DiskFullCase{"launcher_write_fails", 8 * 1024, 512 * 1024, "256k", 128 * 1024, 8}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
