/*
 * Drives the two line readers and the line writer of Config and compares the results byte by byte.
 * For the readers, a table pairs input bytes with the expected lines, and ReadAll drains a reader
 * into a vector that can be compared whole. The writer tests follow lines from WriteLine through
 * Commit, or through plain release of the writer, to the bytes found on disk afterwards. Files
 * live in a TempDir made by each test, so a test can also check that nothing but the target file
 * remains in the folder.
 */
#include "basic/ConfigFile.h"

#include "FolderSyncFake.h"
#include "SettingsTestText.h"
#include "support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using settings_test::Narrow;
using testing_support::TempDir;

struct ReadLine {
    std::string text;
    bool bad;
    bool operator==(const ReadLine&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadLine; without it a failed comparison would not show the text and flag readably.
void PrintTo(const ReadLine& line, std::ostream* out) {
    *out << "{\"" << line.text << "\", " << (line.bad ? "bad" : "ok") << "}";
}

// Drains the reader until ReadLine returns false. The flag is cleared once, before the loop, so
// what is stored beside a later line is whatever the reader left in it.
std::vector<ReadLine> ReadAll(Config::ILineReader* reader) {
    std::vector<ReadLine> lines;
    bool bad = false;
    nstl::wstring line;
    while (reader->ReadLine(&bad, &line))
        lines.push_back({Narrow(line), bad});
    return lines;
}

nstl::string PathOf(const std::filesystem::path& path) {
    return nstl::string(path.string().c_str());
}

// Directory order is unspecified, so the result can be compared directly only where a single name
// is expected, as the callers here do.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// U+FEFF in UTF-8, the byte-order mark.
const std::string kBom = "\xEF\xBB\xBF";
// U+FFFD in UTF-8, which the readers put in place of bytes they cannot decode.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(ConfigFileTest, FileReaderReadsTextModeLinesOfAtMost65535Bytes) {
    // Splits after 65535 bytes: the second piece holds the remaining 4465 letters and the LF.
    const std::string longLine(70000, 'a');
    // With its LF this makes exactly 65535 bytes and fits in one piece. If the CR counted too, the
    // line would be 65536 bytes long and would be split.
    const std::string exactLine(65534, 'b');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<ReadLine> lines;
    } cases[] = {
        {"CR LF reads as LF", "a = 1\r\nb = 2\r\n", {{"a = 1\n", false}, {"b = 2\n", false}}},
        {"last line without an end", "a\nb", {{"a\n", false}, {"b", false}}},
        {"a lone CR stays", "x\ry\r\n", {{"x\ry\n", false}}},
        {"a byte-order mark on every line", kBom + "a\r\n" + kBom + "b", {{"a\n", false}, {"b", false}}},
        {"only the first mark of a line", kBom + kBom + "a", {{kBom + "a", false}}},
        {"damaged UTF-8", "ok\nab\xff\n", {{"ok\n", false}, {"ab" + kReplacement + "\n", true}}},
        {"empty file", "", {}},
        {"a long line in pieces",
         longLine + "\n",
         {{longLine.substr(0, 65535), false}, {longLine.substr(65535) + "\n", false}}},
        {"CR LF counted as one byte", exactLine + "\r\nc", {{exactLine + "\n", false}, {"c", false}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir.write("case.cfg", c.bytes);
        Strong<Config::ILineReader> reader = Config::CreateFileLineReader(PathOf(file));
        ASSERT_TRUE(reader);
        EXPECT_EQ(ReadAll(reader), c.lines);
    }
    // A missing file gives no reader at all, while the empty file in the table gives a valid
    // reader with no lines.
    EXPECT_FALSE(Config::CreateFileLineReader(PathOf(dir / "missing.cfg")));
}

TEST(ConfigFileTest, MemoryReaderEndsALineAtEachCrAndEachLf) {
    // Line ends are not part of the text here, unlike with the file reader, which keeps the LF. In
    // "a\r\nb" the CR ends "a", the LF at once ends an empty line, and "b" follows. In the damaged
    // row, 0xC3 opens a two-byte sequence that "(" cannot continue, so one byte is replaced and
    // "(" survives.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<ReadLine> lines;
    } cases[] = {
        {"CR LF gives empty lines", "a\r\nb", {{"a", false}, {"", false}, {"b", false}}},
        {"no empty line after a final end", "a\nb\n", {{"a", false}, {"b", false}}},
        {"final CR LF", "a\r\n", {{"a", false}, {"", false}}},
        {"one line", "a", {{"a", false}}},
        {"only an end", "\n", {{"", false}}},
        {"marks dropped", kBom + "a\n" + kBom + "b", {{"a", false}, {"b", false}}},
        {"damaged UTF-8", "\xc3(", {{kReplacement + "(", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Strong<Config::ILineReader> reader =
            Config::CreateMemStreamLineReader(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(reader);
        EXPECT_EQ(ReadAll(reader), c.lines);
    }
    // Null data or a length of zero gives no reader, so callers must test the result before
    // reading.
    EXPECT_FALSE(Config::CreateMemStreamLineReader(nullptr, 5));
    EXPECT_FALSE(Config::CreateMemStreamLineReader("x", 0));
}

TEST(ConfigFileTest, WriterWritesTheMarkAndCrLfLinesAndReplacesTheFileWhole) {
    TempDir dir;
    const auto file = dir.write("Global.cfg", "old = 1\r\n");
    {
        Strong<Config::FileLineWriter> writer = Config::CreateFileLineWriter(PathOf(file));
        ASSERT_TRUE(writer->IsOpen());
        writer->WriteLine(u"a = 1");
        writer->WriteLine(u"b = \"\u00e9t\u00e9\"");
        // Read between WriteLine and Commit: the new lines must not reach the target before the
        // commit.
        EXPECT_EQ(TempDir::read(file), "old = 1\r\n") << "the old file stays until the new one is whole";
        EXPECT_TRUE(writer->Commit());
        EXPECT_FALSE(writer->Commit()) << "a writer replaces once";
    }
    // Read after the writer is gone, so this also shows that neither the second Commit nor the
    // release changed the result. The mark appears once, at the start of the file.
    EXPECT_EQ(TempDir::read(file), kBom + "a = 1\r\nb = \"\xc3\xa9t\xc3\xa9\"\r\n");
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"Global.cfg"}) << "no temporary file left";
}

TEST(ConfigFileTest, TheFolderIsSyncedAfterTheReplaceAndAFailedSyncFailsTheCommit) {
    TempDir dir;
    const auto file = dir.write("Global.cfg", "old = 1\r\n");
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing sync" : "working sync");
        // Declared before the writer, so it is destroyed after it and is still in place when the
        // writer is released.
        settings_test::FolderSyncFake sync(fail);
        Strong<Config::FileLineWriter> writer = Config::CreateFileLineWriter(PathOf(file));
        writer->WriteLine(u"a = 2");
        EXPECT_EQ(writer->Commit(), !fail);
        // The one expected entry means one sync per commit, even when that sync fails. The path is
        // compared in canonical form because a temporary folder may be reached through a symbolic
        // link.
        EXPECT_EQ(sync.synced(), std::vector<std::string>{std::filesystem::canonical(dir.path()).string()});
    }
}

TEST(ConfigFileTest, WriterReplacesTheFileWhenReleasedAndNothingWhenItCannotOpen) {
    TempDir dir;
    const auto file = dir / "Launcher.cfg";
    {
        Strong<Config::FileLineWriter> writer = Config::CreateFileLineWriter(PathOf(file));
        writer->WriteLine(u"x = 2");
    }
    // No Commit was called: leaving the block released the writer, and that put the file in place.
    EXPECT_EQ(TempDir::read(file), kBom + "x = 2\r\n");

    // The parent folders do not exist. The writer is still an object that can be called, so
    // failure shows in IsOpen and Commit, not in a null pointer.
    Strong<Config::FileLineWriter> lost =
        Config::CreateFileLineWriter(PathOf(dir / "no" / "such" / "folder.cfg"));
    EXPECT_FALSE(lost->IsOpen());
    lost->WriteLine(u"x = 3");
    EXPECT_FALSE(lost->Commit());
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

// A full disk, played by a file size limit: the writes fail, and the old file must survive whole.
TEST(ConfigFileTest, AFailedWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string old = "keep = \"everything\"\r\n";
    const auto file = dir.write("Global.cfg", old);

    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with an error that the writer can handle.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousAction {};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit is lowered; the hard limit stays, so the old value can be restored
    // without privileges.
    rlimit small = previous;
    // Each line takes 35 bytes with its CR LF, so 100 lines need about 3500 bytes and run far past
    // 64.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    // Starts as true so that the later check passes only if Commit really returned false.
    bool committed = true;
    {
        Strong<Config::FileLineWriter> writer = Config::CreateFileLineWriter(PathOf(file));
        for (int i = 0; i < 100; ++i)
            writer->WriteLine(u"line = \"more than the disk holds\"");
        // The writer is also released under the limit, so the checks below cover both the failed
        // commit and the release after it. The limit and the signal action belong to the whole
        // process and are put back before anything else is checked.
        committed = writer->Commit();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_FALSE(committed);
    EXPECT_EQ(TempDir::read(file), old);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"Global.cfg"});
}

TEST(ConfigFileTest, ReplacedFileKeepsItsPermissions) {
    TempDir dir;
    const auto file = dir.write("Global.cfg", "a = 1\r\n");
    // Narrower than what a new file gets under a common umask, so a replacement that did not carry
    // the permissions over would show.
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The temporary writer is released at the end of this statement, which replaces the file
    // before the checks below.
    Config::CreateFileLineWriter(PathOf(file))->WriteLine(u"a = 2");
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(TempDir::read(file), kBom + "a = 2\r\n");
}

} // namespace
