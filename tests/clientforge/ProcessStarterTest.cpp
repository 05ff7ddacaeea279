/*
 * Checks how programs are started and how a finished copy is shown and launched, with real child
 * processes in place of mocks. A recorder program is copied to the wanted path; once run, it
 * leaves its arguments, working folder and process id in files beside itself, which the tests read
 * back. The first tests call StartProgram directly, the later ones go through LaunchInstalledCopy
 * with RecordingServices, which notes a request and then passes it to the real desktop start. The
 * programs must be in place before the call, and one that is not waited for has to be polled for
 * its record.
 */
#include "clientforge/window/ProcessStarter.h"

#include "clientforge/resources/StringTable.h"
#include "clientforge/window/FrameServices.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <wx/defs.h>

namespace {

namespace fs = std::filesystem;
using namespace ClientForge;
using namespace std::chrono_literals;

// Puts a copy of the start recorder at `path`.
fs::path Recorder(const fs::path& path) {
    // copy_file makes no folders, so the parent has to exist first.
    fs::create_directories(path.parent_path());
    fs::copy_file(START_RECORDER, path, fs::copy_options::overwrite_existing);
    return path;
}

// Gives no value when the program has left no record, which differs from a record that holds no
// arguments.
std::optional<std::vector<std::string>> Recorded(const fs::path& program) {
    std::ifstream in(program.string() + ".args", std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::string> argv;
    std::string argument;
    // The arguments are separated by NUL, the one byte an argument cannot hold, so blanks and
    // newlines survive. Bytes "a", NUL, NUL read back as "a" and an empty argument; the NUL at the
    // end adds nothing further.
    while (std::getline(in, argument, '\0'))
        argv.push_back(argument);
    return argv;
}

// A program not waited for writes its record in its own time.
std::optional<std::vector<std::string>> RecordedEventually(const fs::path& program) {
    // The steady clock keeps a change of the system time from shortening the wait. The bound is
    // wide because only a failing test uses it up.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto argv = Recorded(program))
            return argv;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// A file that cannot be opened reads as empty text, so a comparison with expected content fails
// instead of throwing.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The desktop's own starts, with what was asked of them and the player's messages kept.
class RecordingServices : public IFrameServices {
public:
    struct Call {
        std::vector<std::string> argv;
        std::string folder; // the held folder the program was to run in; empty for none
        bool quiet;
    };

    std::optional<wxString> ChooseFolder(wxWindow*, const wxString&, const wxString&) override {
        return std::nullopt;
    }
    // Answers at once, because a real dialog would block the test. The text is kept as UTF-8 so
    // that it can be compared with paths.
    int ShowMessage(wxWindow*, const wxString& message, const wxString&, long) override {
        messages.push_back(message.utf8_string());
        return wxID_OK;
    }
    StartResult Start(const StartRequest& request) override {
        std::error_code error;
        // The request is noted before it is carried out, so a start that fails is listed too. The
        // folder comes as an open descriptor; its link below /proc/self/fd gives the path it
        // refers to at this moment, and an unreadable link gives an empty string.
        calls.push_back(
            {request.argv,
             request.startIn < 0
                 ? std::string()
                 : fs::read_symlink("/proc/self/fd/" + std::to_string(request.startIn), error).string(),
             request.quiet});
        return desktop.Start(request);
    }

    DesktopServices desktop;
    std::vector<Call> calls;
    std::vector<std::string> messages;
};

// What the process writes on its error output while `body` runs.
std::string ErrorOutputOf(const std::function<void()>& body) {
    // The swap is done on descriptor 2, not on a C++ stream, so that child processes inheriting it
    // are caught as well. Flushing first keeps earlier buffered text out of the file.
    std::fflush(stderr);
    // mkstemp writes the final name over the X characters, so this must be a writable array and
    // not a literal.
    char name[] = "/tmp/forge-stderr-XXXXXX";
    const int file = ::mkstemp(name);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    body();
    // Text still buffered from the body must reach the file before descriptor 2 is put back.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    const std::string text = Read(name);
    ::unlink(name);
    return text;
}

class ProcessStarterTest : public ::testing::Test {
protected:
    // Declared first because the two paths below are built from it, and members are initialised in
    // the order of declaration.
    testing_support::TempDir dir;
    // A parent folder with a quote and a blank, the copy's folder with a blank and Cyrillic.
    fs::path copy = dir / "say \"hi\" there" / "Talvor Online_ЗВН";
    fs::path launcher = copy / "bin" / "Launcher.exe";
};

TEST_F(ProcessStarterTest, EachArgumentArrivesAsOneArgumentUntouched) {
    const auto program = Recorder(launcher);
    // A shell would change nearly all of these: split at the blank, drop the quotes, run the touch
    // commands, expand the star and lose the empty argument. Getting the same list back shows that
    // none stands in between.
    const std::vector<std::string> argv = {program.string(), "two words", "\"quoted\"", "$(touch made)",
                                           "; touch made",   "*",         "",           "back\\slash",
                                           "Игрок"};
    EXPECT_EQ(StartProgram({argv, 60s}), StartResult::Ended);
    EXPECT_EQ(Recorded(program), argv);
    EXPECT_FALSE(fs::exists("made"));
    EXPECT_FALSE(fs::exists(dir / "made"));
}

TEST_F(ProcessStarterTest, AProgramIsNeitherLookedUpOnThePathNorStartedWhenMissing) {
    // A bare name has to fail even though a program called "true" is normally found through PATH.
    EXPECT_EQ(StartProgram({{"true"}, 60s}), StartResult::Failed);
    EXPECT_EQ(StartProgram({{(dir / "missing").string()}}), StartResult::Failed);
    EXPECT_EQ(StartProgram({}), StartResult::Failed);
}

TEST_F(ProcessStarterTest, TheWaitEndsAtItsBoundWhileTheProgramRunsOn) {
    const auto opener = Recorder(dir / "opener" / "xdg-open");
    // The hold file has to be there before the start; the test counts on the program outliving the
    // 50 ms bound.
    std::ofstream(opener.string() + ".hold");
    EXPECT_EQ(StartProgram({{opener.string(), "x"}, 50ms}), StartResult::StillRuns);
    // The program may have written nothing yet when the bound ends, so its record is awaited
    // before the pid file is opened.
    ASSERT_TRUE(RecordedEventually(opener));
    std::ifstream pidFile(opener.string() + ".pid");
    int pid = 0;
    pidFile >> pid;
    // The pid stays 0 if nothing could be read, and kill with pid 0 would signal the test's whole
    // process group.
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "the opener runs on after the bound";
    ::kill(pid, SIGKILL);
}

TEST_F(ProcessStarterTest, AQuietProgramSaysNothingAndItsEndTellsHowItWent) {
    const std::vector<std::string> failing = {"/bin/ls", (dir / "missing").string()};
    std::string said = ErrorOutputOf([&] {
        EXPECT_EQ(StartProgram({failing, 60s}), StartResult::EndedWithError);
    });
    // This loud run is the control: it proves that a child's error output is caught, which gives
    // the empty text of the quiet runs below its meaning.
    EXPECT_NE(said.find("missing"), std::string::npos) << said;
    said = ErrorOutputOf([&] {
        EXPECT_EQ(StartProgram({failing, 60s, -1, true}), StartResult::EndedWithError);
        EXPECT_EQ(StartProgram({{"/bin/ls", dir.path().string()}, 60s, -1, true}), StartResult::Ended);
    });
    EXPECT_EQ(said, "");
}

TEST_F(ProcessStarterTest, TheCopyIsShownAndItsLauncherStartedInItsBinFolder) {
    const auto opener = Recorder(dir / "opener" / "xdg-open");
    const auto program = Recorder(launcher);
    RecordingServices services;
    LaunchInstalledCopy(nullptr, wxString::FromUTF8(program.string()), services, opener.string(), 60s);
    // The opener's record is read straight away because the call waits up to 60 s for it to end.
    // The launcher is left running on its own, so its record is polled.
    EXPECT_EQ(Recorded(opener), (std::vector<std::string>{opener.string(), program.parent_path().string()}));
    EXPECT_EQ(RecordedEventually(program), std::vector<std::string>{program.string()});
    // Its logs and settings go below the copy, not below ClientForge's own working folder.
    EXPECT_EQ(Read(program.string() + ".cwd"), program.parent_path().string());
    ASSERT_EQ(services.calls.size(), 2u);
    EXPECT_EQ(services.calls[1].folder, program.parent_path().string());
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(ProcessStarterTest, AMissingOpenerIsNamedAndTheLauncherStillStarts) {
    const auto program = Recorder(launcher);
    RecordingServices services;
    const std::string said = ErrorOutputOf([&] {
        LaunchInstalledCopy(nullptr, wxString::FromUTF8(program.string()), services,
                            (dir / "no-opener").string(), 60s);
    });
    EXPECT_EQ(RecordedEventually(program), std::vector<std::string>{program.string()});
    EXPECT_NE(said.find((dir / "no-opener").string()), std::string::npos) << said;
    EXPECT_NE(said.find("xdg-utils"), std::string::npos) << said;
}

TEST_F(ProcessStarterTest, AnOpenerThatCannotShowTheFolderIsOneLineOfOursAndTheLauncherStillStarts) {
    const auto program = Recorder(launcher);
    RecordingServices services;
    const std::string said = ErrorOutputOf([&] {
        // /bin/false starts properly but ends with an error, unlike the missing opener above,
        // which does not start at all.
        LaunchInstalledCopy(nullptr, wxString::FromUTF8(program.string()), services, "/bin/false", 60s);
    });
    EXPECT_EQ(RecordedEventually(program), std::vector<std::string>{program.string()});
    // The whole output is compared, so a further line from anywhere would fail the test.
    EXPECT_EQ(said, "ClientForge: " + program.parent_path().string() +
                        " is not shown: no file manager is set for folders (/bin/false failed)\n");
    ASSERT_FALSE(services.calls.empty());
    EXPECT_TRUE(services.calls[0].quiet);
}

// Handing a file to another user needs root or the matching capability; without it the change
// fails and the test stops at its check of `spoil`.
constexpr uid_t kOtherUser = 65534;

// A copy in which another user could have put their own launcher, or could still swap it.
struct UntrustedCopy {
    const char* name;
    std::function<bool(const fs::path& copy)> spoil;
    const char* named; // the part the player is told about, below the copy's parent
};

class UntrustedCopies : public ProcessStarterTest, public ::testing::WithParamInterface<UntrustedCopy> {};

TEST_P(UntrustedCopies, NeverStartTheirLauncher) {
    const auto opener = Recorder(dir / "opener" / "xdg-open");
    const auto program = Recorder(launcher);
    ASSERT_TRUE(GetParam().spoil(copy));
    RecordingServices services;
    LaunchInstalledCopy(nullptr, wxString::FromUTF8(program.string()), services, opener.string(), 60s);

    // The folder is still shown; the launcher is not started, and the player learns why.
    ASSERT_EQ(services.calls.size(), 1u);
    EXPECT_EQ(services.calls[0].argv.front(), opener.string());
    ASSERT_EQ(services.messages.size(), 1u);
    // rfind with position 0 can match only at the very start, so this asks whether the message
    // begins with the table's text.
    EXPECT_EQ(services.messages[0].rfind(StringTable::Text(196).utf8_string(), 0), 0u)
        << services.messages[0];
    // The colon ends the path. Without it, a search for the copy's folder would also match a
    // message that names its bin folder or its launcher.
    EXPECT_NE(services.messages[0].find((copy.parent_path() / GetParam().named).string() + ":"),
              std::string::npos)
        << services.messages[0];
}

const UntrustedCopy kUntrustedCopies[] = {
    {"copy_open_to_all", [](const fs::path& c) { return ::chmod(c.c_str(), 0777) == 0; },
     "Talvor Online_ЗВН"},
    {"bin_of_another_user",
     [](const fs::path& c) { return ::lchown((c / "bin").c_str(), kOtherUser, kOtherUser) == 0; },
     "Talvor Online_ЗВН/bin"},
    {"launcher_of_another_user",
     [](const fs::path& c) {
         return ::lchown((c / "bin/Launcher.exe").c_str(), kOtherUser, kOtherUser) == 0;
     },
     "Talvor Online_ЗВН/bin/Launcher.exe"},
    {"launcher_open_to_another_group",
     [](const fs::path& c) {
         const fs::path file = c / "bin/Launcher.exe";
         // The owner stays the test's own user, so the group's write permission is the one thing
         // wrong with the file.
         return ::chown(file.c_str(), ::geteuid(), kOtherUser) == 0 && ::chmod(file.c_str(), 0775) == 0;
     },
     "Talvor Online_ЗВН/bin/Launcher.exe"},
    {"bin_a_link_to_an_own_folder",
     [](const fs::path& c) {
         std::error_code error;
         fs::rename(c / "bin", c / "real bin", error);
         // The error of the rename may be overwritten here, yet a failed rename still shows: "bin"
         // would then exist and the link could not be made.
         fs::create_directory_symlink("real bin", c / "bin", error);
         return !error;
     },
     "Talvor Online_ЗВН/bin"},
    {"launcher_a_link_to_an_own_file",
     [](const fs::path& c) {
         std::error_code error;
         fs::rename(c / "bin/Launcher.exe", c / "Launcher.real", error);
         // A relative target is resolved from the link's own folder, so "../" leads from bin to
         // the copy's folder.
         fs::create_symlink("../Launcher.real", c / "bin/Launcher.exe", error);
         return !error;
     },
     "Talvor Online_ЗВН/bin/Launcher.exe"},
    {"copy_a_link_to_an_own_folder",
     [](const fs::path& c) {
         std::error_code error;
         fs::rename(c, c.parent_path() / "real copy", error);
         fs::create_directory_symlink("real copy", c, error);
         return !error;
     },
     "Talvor Online_ЗВН"},
};

// GoogleTest takes only letters, digits and underscores in these names, and they must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, UntrustedCopies, ::testing::ValuesIn(kUntrustedCopies),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
