#include "launcher/update/patch/RunForExitCode.h"

#include "basic/StrProc.h"
#include "platform/Process.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

nstl::wstring Wide(const fs::path& path) {
    return StrProc::ToWide(path.string().c_str());
}

fs::path Applier(const TempDir& dir) {
    fs::create_directories(dir / "p");
    fs::copy_file(testing_support::StandInPath("upkeeper_standin"), dir / "p/Upkeeper.exe");
    return dir / "p/Upkeeper.exe";
}

TEST(RunForExitCode, AnswersTheApplierExitCode) {
    struct Case {
        const char* name;
        const char* versionText; // null: no file
        std::uint32_t code;
    };
    const Case cases[] = {{"given", "5", 5}, {"large", "200", 200}, {"absent", nullptr, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path applier = Applier(dir);
        if (c.versionText != nullptr)
            dir.write("p/upkeeper-version.txt", c.versionText);
        EXPECT_EQ(RunForExitCode(Wide(applier)), std::optional<std::uint32_t>(c.code));
        // Started by its path with the one argument, in our own folder.
        EXPECT_EQ(TempDir::read(dir / "p/upkeeper-runs.log"),
                  applier.string() + " -version\t" + fs::current_path().string() + "\n");
    }
}

TEST(RunForExitCode, NoCodeWithoutAProgramOrWhenItOutlastsTheLimit) {
    TempDir dir;
    EXPECT_EQ(RunForExitCode(Wide(dir / "p/Upkeeper.exe")), std::nullopt);
    dir.write("p/Upkeeper.exe", "not a program");
    EXPECT_EQ(RunForExitCode(Wide(dir / "p/Upkeeper.exe")), std::nullopt);

    fs::remove(dir / "p/Upkeeper.exe");
    const fs::path applier = Applier(dir);
    dir.write("p/upkeeper-hang", "");
    std::chrono::milliseconds limit{0};
    platform::Process watched;
    // Takes the place of the real wait. It opens a second handle while the process still exists,
    // then answers false, meaning that the limit has passed.
    const auto passesAtOnce = [&](platform::Process& process, std::chrono::milliseconds given) {
        limit = given;
        std::error_code error;
        watched = platform::Process::Open(process.id(), error);
        return false;
    };
    EXPECT_EQ(RunForExitCode(Wide(applier), passesAtOnce), std::nullopt);
    EXPECT_EQ(limit, kVersionQueryLimit);
    // The handle must be valid for the next check to mean anything. That check shows that the
    // hanging applier was ended and not left behind.
    ASSERT_TRUE(watched);
    EXPECT_FALSE(watched.IsRunning());
}

} // namespace
