#include "io/Log.h"

#include "support/ReportCapture.h"
#include "support/TempDir.h"

#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

nstl::string N(const std::string& s) {
    return nstl::string(s.c_str(), s.size());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The date line of an entry: the C library's ctime text.
bool IsTimeStamp(const std::string& line) {
    // "Www Mmm dd hh:mm:ss yyyy", the day padded with a blank.
    const std::string shape = "Aaa Aaa _9 99:99:99 9999";
    if (line.size() != shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = line[i];
        const bool fits = shape[i] == 'A'   ? std::isupper((unsigned char)c)
                          : shape[i] == 'a' ? std::islower((unsigned char)c)
                          : shape[i] == '9' ? std::isdigit((unsigned char)c)
                          : shape[i] == '_' ? c == ' ' || (c >= '1' && c <= '3')
                                            : c == shape[i];
        if (!fits)
            return false;
    }
    return true;
}

// Checks that the file is a run of whole entries and returns their messages.
std::vector<std::string> Messages(const fs::path& file) {
    const auto lines = Lines(TempDir::read(file));
    std::vector<std::string> messages;
    EXPECT_EQ(lines.size() % 2, 0u);
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        EXPECT_TRUE(IsTimeStamp(lines[i])) << lines[i];
        EXPECT_EQ(lines[i + 1].substr(0, 2), ": ") << lines[i + 1];
        messages.push_back(lines[i + 1].substr(2));
    }
    return messages;
}

class LogFixture : public ::testing::Test {
protected:
    fs::path Logs() const { return dir / "Personal/Logs"; }
    nstl::string Folder() const { return N(Logs().string() + "/"); }
    TempDir dir;
};

TEST_F(LogFixture, FirstRequestMakesTheFoldersAndEachRequestStampsAnEntry) {
    LogChannels channels(Folder());
    EXPECT_FALSE(fs::exists(dir / "Personal"));
    {
        LogEntry entry = channels.Get(u"torrents.log");
        ASSERT_TRUE(entry);
        entry << "start of " << u"Patch 12" << ", " << 42 << " peers\n";
    }
    EXPECT_TRUE(fs::is_directory(Logs()));
    channels.Get(u"torrents.log") << "statistics " << 1.5 << " MiB/s\n";
    channels.Get(u"patching.log") << "fragment failed\n";

    EXPECT_EQ(Messages(Logs() / "torrents.log"),
              (std::vector<std::string>{"start of Patch 12, 42 peers", "statistics 1.5 MiB/s"}));
    EXPECT_EQ(Messages(Logs() / "patching.log"), std::vector<std::string>{"fragment failed"});
}

TEST_F(LogFixture, AChannelIsEmptiedOnlyWhenANewRunFirstAsksForIt) {
    {
        LogChannels firstRun(Folder());
        firstRun.Get(u"torrents.log") << "old run\n";
    }
    LogChannels secondRun(Folder());
    secondRun.Get(u"patching.log") << "other channel\n";
    EXPECT_EQ(Messages(Logs() / "torrents.log"), std::vector<std::string>{"old run"});
    secondRun.Get(u"torrents.log") << "new run\n";
    EXPECT_EQ(Messages(Logs() / "torrents.log"), std::vector<std::string>{"new run"});
}

TEST_F(LogFixture, WideTextsOfAnyLanguageAreWrittenAsUtf8) {
    LogChannels channels(Folder());
    channels.Get(u"torrents.log") << u"Загрузка 日本 \U0001F600\n";
    // A lone surrogate cannot be written as it is: it becomes U+FFFD and the channel goes on.
    const char16_t broken[] = {u'a', 0xD800, u'b', 0};
    channels.Get(u"torrents.log") << broken << "\n";
    channels.Get(u"torrents.log") << "still writing\n";
    EXPECT_EQ(Messages(Logs() / "torrents.log"), (std::vector<std::string>{"Загрузка 日本 \xF0\x9F\x98\x80",
                                                                           "a\xEF\xBF\xBD"
                                                                           "b",
                                                                           "still writing"}));
    // Channel names in any language too.
    channels.Get(u"журнал.log") << "x\n";
    EXPECT_TRUE(fs::exists(Logs() / "журнал.log"));
}

TEST_F(LogFixture, AChannelThatCannotBeOpenedStaysEmptyForTheRun) {
    fs::create_directories(Logs() / "blocked.log"); // a folder where the file should be
    LogChannels channels(Folder());
    for (int i = 0; i < 2; ++i) {
        LogEntry entry = channels.Get(u"blocked.log");
        EXPECT_FALSE(entry);
        entry << "nowhere\n"; // harmless
    }
    // The other channels are not affected.
    channels.Get(u"torrents.log") << "fine\n";
    EXPECT_EQ(Messages(Logs() / "torrents.log"), std::vector<std::string>{"fine"});
}

TEST_F(LogFixture, EntriesFromSeveralThreadsNeverMix) {
    LogChannels channels(Folder());
    constexpr int kThreads = 8;
    constexpr int kEntries = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&channels, t] {
            for (int i = 0; i < kEntries; ++i) {
                LogEntry entry = channels.Get(t % 2 ? u"torrents.log" : u"patching.log");
                // Written piece by piece: the entry reaches the file in one write, its pieces together.
                entry << "thread " << t << " entry " << i;
                entry << " end\n";
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::vector<std::string> all = Messages(Logs() / "torrents.log");
    const auto patching = Messages(Logs() / "patching.log");
    all.insert(all.end(), patching.begin(), patching.end());
    ASSERT_EQ(all.size(), size_t(kThreads * kEntries));
    std::vector<int> next(kThreads, 0);
    for (const auto& message : all) {
        int t = -1, i = -1;
        char end[8] = {};
        ASSERT_EQ(std::sscanf(message.c_str(), "thread %d entry %d %3s", &t, &i, end), 3) << message;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++) << "entries of one thread stay in order";
        EXPECT_STREQ(end, "end");
    }
}

// A message may be built from parts that take other locks while another thread, holding one of those,
// logs: an archive read whose mapping fails logs under the archive's lock. Building an entry therefore
// holds no lock; here the other thread's whole entry is written while this one is still being built (an
// entry that held the log's lock would keep that thread waiting for good).
TEST_F(LogFixture, AnEntryBeingBuiltKeepsNoOtherThreadWaiting) {
    LogChannels channels(Folder());
    LogEntry first = channels.Get(u"patching.log");
    first << "built ";
    std::thread other([&channels] { channels.Get(u"patching.log") << "written meanwhile\n"; });
    other.join();
    first << "before it, ended after\n";
    first.End();
    EXPECT_EQ(Messages(Logs() / "patching.log"),
              (std::vector<std::string>{"written meanwhile", "built before it, ended after"}));
}

TEST_F(LogFixture, ProcessWideChannelsLiveBelowTheWorkingFolder) {
    fs::create_directories(dir / "bin");
    const fs::path previous = fs::current_path();
    fs::current_path(dir / "bin");
    StreamHelper::GetLog(u"torrents.log") << "from the launcher\n";
    StreamHelper::GetLog(u"torrents.log") << "again\n";

    testing_support::ReportCapture reports;
    const nstl::string path = Listeners::LogFilePath("launcher-downloader.log");
    fs::current_path(previous);

    EXPECT_EQ(Messages(Logs() / "torrents.log"), (std::vector<std::string>{"from the launcher", "again"}));
    EXPECT_EQ(fs::canonical(fs::path(path.c_str()).parent_path()), fs::canonical(Logs()));
    EXPECT_EQ(fs::path(path.c_str()).filename(), "launcher-downloader.log");
    EXPECT_TRUE(reports.entries().empty());
}

TEST_F(LogFixture, LogFoldersUnderABase) {
    testing_support::ReportCapture reports;
    nstl::string out;
    Listeners::CreateLogFolders(N(dir.path().string()), out);
    EXPECT_TRUE(fs::is_directory(Logs()));
    EXPECT_EQ(fs::path(out.c_str()), Logs());

    const std::string longBase = (dir / std::string(245, 'x')).string();
    nstl::string untouched = "unset";
    Listeners::CreateLogFolders(N(longBase), untouched);
    EXPECT_EQ(std::string(untouched.c_str()), "unset");
    ASSERT_EQ(reports.entries().size(), 1u);
    EXPECT_EQ(reports.entries()[0].source, "Listeners");
    EXPECT_EQ(reports.entries()[0].line, 245u);
    EXPECT_EQ(reports.entries()[0].text, "Too long baseFolderName");
}

} // namespace
