// The headless ClientForge run of scripts/run-clientforge: forge_watch starts the program on a client,
// presses Start, answers the question about the files the client lacks, and the copy is made; its
// pictures show the program's window.

#include "platform/Environment.h"
#include "platform/Process.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;

// Reads four bytes from `at`, highest byte first, as PNG stores its numbers: 00 00 02 2B gives 2 *
// 256 + 43 = 555. Bytes past the end are left out, so an empty string gives 0.
int PngNumber(const std::string& bytes, std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 4 && i < bytes.size(); ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// One forge_watch run on a client of stand-in files, in an environment of the test's own.
struct WatchRun {
    // Stays -1 when the program could not be started, so a run that never happened does not pass
    // for a success.
    int code = -1;
    std::string output;
    std::string errors;
    std::chrono::steady_clock::duration took{};
};

class ForgeWatch : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, which matters because the body and Watch()
    // build strings from `binary` and need it to be non-null.
    void SetUp() override {
        binary = std::getenv("LAUNCHER_TEST_BINARY_DIR");
        if (!std::getenv("DISPLAY") || !binary)
            GTEST_SKIP() << "needs a display and the build folder";
    }

    void WriteClient(const std::vector<std::string>& without = {}) {
        for (const char* file : {"bin/Launcher.exe", "bin/zlib1.dll", "bin/libeay32.dll", "bin/ssleay32.dll",
                                 "Profiles/game.version", "Profiles/Launcher.cfg"}) {
            if (std::find(without.begin(), without.end(), file) == without.end())
                dir.write(fs::path("Talvor") / file, std::string("stand-in ") + file);
        }
    }

    // Runs forge_watch to its end. Only standard output is a pipe; standard error goes to a file,
    // so one read loop is enough and neither stream can fill up and block the child.
    WatchRun Watch() {
        platform::ProcessStartInfo info;
        info.program = std::string(binary) + "/tests/demo/forge_watch";
        info.arguments = {info.program, std::string(binary) + "/clientforge/ClientForge", client.string(),
                          pictures.string()};
        auto environment = platform::Environment::FromCurrentProcess();
        for (const char* folder : {"home", "cache", "data", "config"}) {
            fs::create_directories(dir / folder);
        }
        // The home and XDG folders all lie in the temporary folder, which keeps settings and
        // caches found through these variables apart from those of the user running the test.
        environment.Set("HOME", (dir / "home").string());
        environment.Set("XDG_CACHE_HOME", (dir / "cache").string());
        environment.Set("XDG_DATA_HOME", (dir / "data").string());
        environment.Set("XDG_CONFIG_HOME", (dir / "config").string());
        info.environment = environment;
        info.pipeStandardOutput = true;
        const fs::path errorsFile = dir / "errors.txt";
        platform::UniqueFd errors(::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        // `info` holds only the descriptor's number, so `errors` has to stay alive until the
        // process has started.
        info.standardError = errors.get();
        WatchRun run;
        const auto started = std::chrono::steady_clock::now();
        std::error_code error;
        platform::Process watch = platform::Process::Start(info, error);
        EXPECT_TRUE(watch) << error.message();
        if (!watch)
            return run;
        const platform::UniqueFd output = watch.TakeStandardOutput();
        char buffer[512];
        // Reads until the pipe's writers have closed it, and only then waits: waiting first could
        // hang on a child blocked by a full pipe.
        for (ssize_t got; (got = ::read(output.get(), buffer, sizeof buffer)) > 0;)
            run.output.append(buffer, std::size_t(got));
        EXPECT_TRUE(watch.Wait(60s));
        run.took = std::chrono::steady_clock::now() - started;
        run.code = static_cast<int>(watch.ExitCode().value_or(-1));
        run.errors = TempDir::read(errorsFile);
        return run;
    }

    const char* binary = nullptr;
    TempDir dir;
    // Initialised from `dir`, as is `pictures`, so both must stay declared after it.
    fs::path client = dir / "Talvor";
    fs::path pictures = dir / "pictures";
};

TEST_F(ForgeWatch, CopiesAClientThroughTheWindowAndSavesItsPictures) {
    WriteClient();
    const WatchRun run = Watch();
    EXPECT_EQ(run.code, 0) << run.output << run.errors;

    const fs::path copy = dir / "Talvor_ЗВН";
    EXPECT_NE(run.output.find("copied " + copy.string()), std::string::npos) << run.output;
    EXPECT_EQ(TempDir::read(copy / "bin/zlib1.dll"), "stand-in bin/zlib1.dll");
    EXPECT_EQ(TempDir::read(copy / "bin/Launcher.exe"),
              TempDir::read(std::string(binary) + "/client/launcher/Launcher"));
    // The window as it offered the copy, and the question it asked; each the program's window alone.
    for (const char* name : {"01-ready.png", "02-question.png"}) {
        const std::string png = TempDir::read(pictures / name);
        ASSERT_FALSE(png.empty()) << name << "\n" << run.output;
        // A PNG file starts with 8 bytes of signature, 4 of chunk length and 4 of chunk type, so
        // the width lies at 8 + 4 + 4 = 16 and the height at 20.
        EXPECT_EQ(PngNumber(png, 16), 555) << name;
        EXPECT_EQ(PngNumber(png, 20), 338) << name;
    }
}

// Leaving out a single file is enough to bring up the error. The run then has to fail with that
// message, name the file, stay under a minute and leave no copy folder.
TEST_F(ForgeWatch, SaysClientForgesOwnErrorAsSoonAsItShowsOne) {
    WriteClient({"bin/zlib1.dll"});
    const WatchRun run = Watch();
    EXPECT_NE(run.code, 0);
    // The error's title, and the whole message as ClientForge wrote it.
    EXPECT_NE(run.errors.find("forge_watch: ClientForge stopped on its error: Ошибка установки! Не найдены "
                              "критически важные файлы игры."),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("\\bin\\zlib1.dll"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("did not finish"), std::string::npos) << run.errors;
    EXPECT_LT(run.took, 60s);
    EXPECT_FALSE(fs::exists(dir / "Talvor_ЗВН"));
}

} // namespace
