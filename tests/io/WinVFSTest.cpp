/*
 * Checks the file system that joins zip archives and loose disk files under one root folder. The
 * fixture owns a temporary game folder; a test puts archives and files there, creates the file
 * system with Make and asks it by name. Archives in the packs folder are mounted without a
 * separate call. What a lookup answers depends on earlier lookups and change notices, so the order
 * of writing, creating and reading matters in many tests. Differing texts and write times show
 * which source answered.
 */
#include "io/WinVFS.h"

#include "ZipWriter.h"
#include "basic/StrProc.h"
#include "io/DosTime.h"
#include "io/WinVfsEntries.h"
#include "support/ReportCapture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

using testing_support::ReportCapture;
using testing_support::TempDir;
using zip_testing::Archive;
using zip_testing::Entry;

namespace {

// Read once, so that all times in a run agree. The three stamps lie a day apart, far more than the
// two-second step of DOS times, so rounding cannot swap or merge them.
const std::time_t kNow = std::time(nullptr);
const std::uint32_t kOld = DosTime::FromUnix(kNow - 3 * 86400);
const std::uint32_t kMiddle = DosTime::FromUnix(kNow - 2 * 86400);
const std::uint32_t kNew = DosTime::FromUnix(kNow - 86400);

// A missing stream and an empty one both give an empty string; a test that has to tell them apart
// checks Exists or the handle itself.
std::string Text(const Strong<CDataStream>& stream) {
    if (!stream || stream->GetSize() == 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(stream->Data()), stream->GetSize());
}

// The order of a listing is not part of what is tested, so both sides are compared sorted.
std::vector<std::string> Sorted(const nstl::vector<nstl::string>& list) {
    std::vector<std::string> out;
    for (const nstl::string& s : list)
        out.emplace_back(s.c_str());
    std::sort(out.begin(), out.end());
    return out;
}

// A failed ASSERT returns from this helper only; the calling test goes on but is marked as failed.
void SetWriteTime(const std::filesystem::path& file, std::time_t when) {
    utimbuf times{when, when};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
}

nstl::wstring Wide(const std::string& path) {
    return StrProc::ToWide(nstl::string(path.c_str()));
}

// A game folder with a "Resources" root; archives are written where a test wants them.
class WinVFSTest : public ::testing::Test {
protected:
    // The closing slash matters: tests append names directly to it, and the notifier and GetRoot
    // are expected to return it too.
    std::string Root() const { return (dir_->path() / "Resources").string() + "/"; }

    // Returns the full disk path, which AddArchive takes, while the relative name is what the list
    // of marked archives uses.
    std::string WriteArchive(const std::string& relative, const std::vector<Entry>& entries) {
        Archive a;
        a.entries = entries;
        return dir_->write("Resources/" + relative, zip_testing::Build(a)).string();
    }

    // The time is set after the write, because writing would set it to the present again.
    std::filesystem::path WriteDisk(const std::string& relative, const std::string& text, std::time_t when) {
        const auto path = dir_->write("Resources/" + relative, text);
        SetWriteTime(path, when);
        return path;
    }

    // Creates the root for tests that have written nothing yet; an existing one is left as it is.
    // The marked names are relative to the root, and the suffix picks out the archives that get
    // priority 1.
    Strong<NVFS::CWinVFS> Make(const nstl::vector<nstl::string>& marked = {}, const char* suffix = "") {
        std::filesystem::create_directories(dir_->path() / "Resources");
        return NVFS::CreateWinVFS(Root().c_str(), suffix, marked);
    }

    std::string Read(NVFS::IVFS* vfs, const char* path) { return Text(vfs->OpenMapped(path)); }

    // Each case of a table gets a game folder of its own.
    void StartOver() { dir_ = std::make_unique<TempDir>(); }

    std::unique_ptr<TempDir> dir_ = std::make_unique<TempDir>();
};

TEST_F(WinVFSTest, ResolvePathKinds) {
    Strong<NVFS::CWinVFS> vfs = Make();
    const nstl::string root = Root().c_str();
    struct Case {
        nstl::string path;
        int kind;
        const char* relative;
    };
    // Kind 1 is a name taken as relative to the root, kind 0 one taken as it stands. A drive
    // counts only with a slash after it, so C: alone is relative. The call sorts names and does
    // not refuse them: ../secret.txt still gets 1 and is turned down later, by the lookups.
    const Case cases[] = {
        {root + "Launcher/res/x.htm", 1, "Launcher/res/x.htm"},
        {"Launcher\\res\\x.htm", 1, "Launcher/res/x.htm"},
        {"/Launcher/res/X.HTM", 1, "Launcher/res/X.HTM"},
        {"C:/data/x.txt", 0, "C:/data/x.txt"},
        {"C:\\data\\x.txt", 0, "C:/data/x.txt"},
        {"C:", 1, "C:"},
        {"../secret.txt", 1, "../secret.txt"},
    };
    for (const Case& c : cases) {
        nstl::string relative;
        EXPECT_EQ(vfs->ResolvePath(c.path, &relative), c.kind) << c.path.c_str();
        EXPECT_EQ(relative, c.relative) << c.path.c_str();
    }
    ReportCapture reports;
    // A null output gives the same 0 as an absolute path, so only the report tells the two apart.
    EXPECT_EQ(vfs->ResolvePath("x", nullptr), 0);
    EXPECT_TRUE(reports.contains("pointer arument is null"));

    // Without a root nothing can be relative to it, yet the slashes are still turned.
    Strong<NVFS::CWinVFS> rootless = NVFS::CreateWinVFS("", "", {});
    nstl::string relative;
    EXPECT_EQ(rootless->ResolvePath("a\\b", &relative), 0);
    EXPECT_EQ(relative, "a/b");
}

TEST_F(WinVFSTest, LookupsReachOneEntryWhateverTheSpelling) {
    const std::string pak = WriteArchive(
        "LauncherResources.pak", {Entry{.name = "Launcher/res/x.htm", .data = "page", .dosTime = kOld}});
    Strong<NVFS::CWinVFS> vfs = Make();
    ASSERT_TRUE(vfs->AddArchive(Wide(pak), 0));
    const nstl::string root = Root().c_str();
    for (const nstl::string& path :
         {root + "Launcher/res/x.htm", nstl::string("Launcher\\res\\x.htm"),
          nstl::string("/Launcher/res/X.HTM"), nstl::string("launcher/RES/./x.htm"),
          nstl::string("Launcher/other/../res/x.htm")}) {
        EXPECT_EQ(Read(vfs, path.c_str()), "page") << path.c_str();
        EXPECT_TRUE(vfs->Exists(path)) << path.c_str();
    }
    // Comparing addresses proves that both spellings reach the same entry object and not two equal
    // ones.
    EXPECT_EQ(vfs->FindEntry("LAUNCHER/res/x.htm", false).Get(),
              vfs->FindEntry("Launcher/res/x.htm", false).Get());
}

TEST_F(WinVFSTest, NoLookupLeavesTheRoot) {
    // The file really exists, so a miss below means that the path was refused and not that there
    // was nothing to find.
    dir_->write("secret.txt", "outside");
    dir_->write("Resources/inside.txt", "inside");
    Strong<NVFS::CWinVFS> vfs = Make();
    const std::string outside = (dir_->path() / "secret.txt").string();
    for (const std::string& path :
         {std::string("../secret.txt"), std::string("..\\secret.txt"), std::string("a/../../secret.txt"),
          std::string("/../secret.txt"), std::string("C:/secret.txt"), std::string("C:\\..\\secret.txt")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(vfs->Exists(path.c_str()));
        EXPECT_FALSE(vfs->OpenMapped(path.c_str()));
        Strong<MappedStream> holder;
        EXPECT_FALSE(vfs->OpenReader(path.c_str(), holder));
        EXPECT_FALSE(vfs->OpenRawReader(path.c_str()));
        EXPECT_FALSE(vfs->LockFile(path.c_str()));
        NVFS::FileInfo info;
        EXPECT_FALSE(vfs->GetFileInfo(&info, path.c_str()));
        nstl::string full;
        // There is no return value to check here; an empty string is the sign of refusal.
        vfs->GetFullPath(full, path.c_str(), false);
        EXPECT_TRUE(full.empty());
        EXPECT_FALSE(vfs->FindEntry(path.c_str(), true));
    }
    // An absolute path elsewhere on the machine is taken as relative to the root.
    EXPECT_FALSE(vfs->Exists(outside.c_str()));
    // A leading slash stands for the root, and a .. that stays inside is resolved rather than
    // refused.
    EXPECT_EQ(Read(vfs, "/inside.txt"), "inside");
    EXPECT_EQ(Read(vfs, "sub/../inside.txt"), "inside");
}

TEST_F(WinVFSTest, ArchivesNamingFilesOutsideTheRootIndexNothingThere) {
    // Entries that collapse to the root itself would be listed as a file without a name.
    const std::string pak = WriteArchive(
        "evil.pak", {Entry{.name = "../../escape.txt", .data = "x"}, Entry{.name = "/abs.txt", .data = "abs"},
                     Entry{.name = "./", .data = "root"}, Entry{.name = "sub/..", .data = "root"},
                     Entry{.name = "ok.txt", .data = "fine"}});
    Strong<NVFS::CWinVFS> vfs = Make();
    ReportCapture reports;
    ASSERT_TRUE(vfs->AddArchive(Wide(pak), 0));
    EXPECT_TRUE(reports.contains("Zip must hold only relative pathes"));
    nstl::vector<nstl::string> files;
    vfs->FindFiles(files, "", "*.*", true, 0);
    // The name /abs.txt is kept without its slash, the climbing name and the two that collapse to
    // the root are gone, and evil.pak appears because the archive itself is a disk file below the
    // root.
    EXPECT_EQ(Sorted(files), (std::vector<std::string>{"abs.txt", "evil.pak", "ok.txt"}));
}

struct PriorityCase {
    const char* label;
    std::uint32_t firstTime;
    std::uint32_t secondTime;
    // Puts the second archive on the list given to Make.
    bool secondMarked;
    bool secondBySuffix;
    const char* expected;
};

// Time decides only between unmarked archives of equal priority, and the later archive must be
// strictly newer, since with equal times the first one stays. A mark or a higher priority beats
// any time, so those two rows give the second archive the older stamp.
TEST_F(WinVFSTest, MountOrderPriorityAndTime) {
    const PriorityCase cases[] = {
        {"newer second wins", kOld, kNew, false, false, "second"},
        {"older second loses", kNew, kOld, false, false, "first"},
        {"equal times: the first stays", kMiddle, kMiddle, false, false, "first"},
        {"marked second wins although older", kNew, kOld, true, false, "second"},
        {"suffix archive (priority 1) wins although older", kNew, kOld, false, true, "second"},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.label);
        StartOver();
        WriteArchive("packs/a.pak", {Entry{.name = "data/x.txt", .data = "first", .dosTime = c.firstTime}});
        // The archive with the suffix lies in another folder tree than the first, so it is found
        // by its ending and not by its place in packs.
        WriteArchive(std::string(c.secondBySuffix ? "mods/addons/b.upd" : "packs/b.pak"),
                     {Entry{.name = "data/x.txt", .data = "second", .dosTime = c.secondTime}});
        nstl::vector<nstl::string> marked;
        if (c.secondMarked)
            marked.push_back("packs/b.pak");
        Strong<NVFS::CWinVFS> vfs = Make(marked, c.secondBySuffix ? ".upd" : "");
        EXPECT_EQ(Read(vfs, "data/x.txt"), c.expected);
    }
}

struct DiskCase {
    const char* label;
    std::time_t diskTime;
    bool markedArchive;
    bool suffixArchive;
    const char* expected;
};

TEST_F(WinVFSTest, DiskFilesOverrideOnlyOlderPriorityZeroEntries) {
    // The archive entry is two days old, so a disk file of now is newer and one of ten days ago is
    // older. In the last two rows the disk file would win by time, which leaves the mark or the
    // priority as the only reason it does not.
    const DiskCase cases[] = {
        {"newer disk file wins", kNow, false, false, "disk"},
        {"older disk file loses", kNow - 10 * 86400, false, false, "archive"},
        {"marked archive is never hidden", kNow, true, false, "archive"},
        {"priority-1 archive is never hidden", kNow, false, true, "archive"},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.label);
        StartOver();
        WriteArchive(c.suffixArchive ? "packs/a.upd" : "packs/a.pak",
                     {Entry{.name = "data/x.txt", .data = "archive", .dosTime = kMiddle}});
        nstl::vector<nstl::string> marked;
        if (c.markedArchive)
            marked.push_back("packs/a.pak");
        Strong<NVFS::CWinVFS> vfs = Make(marked, c.suffixArchive ? ".upd" : "");
        // This read settles the entry while no disk file exists, which makes the later notice
        // necessary.
        EXPECT_EQ(Read(vfs, "data/x.txt"), "archive");
        // Placed after the first lookup: only a changed notice or a forced check looks again.
        WriteDisk("data/x.txt", "disk", c.diskTime);
        // The notice gets the full disk path, while the reads around it use the name relative to
        // the root.
        vfs->OnFileChanged((Root() + "data/x.txt").c_str());
        EXPECT_EQ(Read(vfs, "data/x.txt"), c.expected);
    }
}

TEST_F(WinVFSTest, VerifiedEntriesAreComparedAgainOnlyWhenToldOrForced) {
    WriteArchive("packs/a.pak", {Entry{.name = "x.txt", .data = "archive", .dosTime = kMiddle}});
    Strong<NVFS::CWinVFS> vfs = Make();
    EXPECT_EQ(Read(vfs, "x.txt"), "archive");
    WriteDisk("x.txt", "disk!", kNow);
    // The first read has settled the entry and nobody has announced the new file, so the archive
    // still answers.
    EXPECT_EQ(Read(vfs, "x.txt"), "archive");
    NVFS::FileInfo info;
    ASSERT_TRUE(vfs->GetFileInfo(&info, "x.txt")); // forces the comparison
    // The disk text has 5 bytes and the archive text 7, so the size alone shows which one was
    // described.
    EXPECT_EQ(info.size, 5u);
    // The forced comparison has a lasting effect: an ordinary read now gets the disk file too.
    EXPECT_EQ(Read(vfs, "x.txt"), "disk!");
}

TEST_F(WinVFSTest, DiskFileThatGoesAwayNoLongerAnswers) {
    WriteArchive("packs/a.pak", {Entry{.name = "hidden.txt", .data = "archive", .dosTime = kMiddle}});
    Strong<NVFS::CWinVFS> vfs = Make();
    // Both files are written after Make but before their first lookup, so they are found without a
    // notice.
    const auto only = WriteDisk("only.txt", "disk only", kNow);
    const auto over = WriteDisk("hidden.txt", "disk over", kNow);
    EXPECT_EQ(Read(vfs, "only.txt"), "disk only");
    EXPECT_EQ(Read(vfs, "hidden.txt"), "disk over");
    std::filesystem::remove(only);
    std::filesystem::remove(over);
    // A vanished disk file is noticed without a notice or a forced check, unlike a new file over a
    // settled entry. A name with no archive entry behind it then stops existing, and one with an
    // entry falls back to it.
    EXPECT_FALSE(vfs->Exists("only.txt"));
    EXPECT_FALSE(vfs->OpenMapped("only.txt"));
    EXPECT_EQ(Read(vfs, "hidden.txt"), "archive");
    nstl::vector<nstl::string> files;
    vfs->FindFiles(files, "", "*.txt", true, 0);
    // The listing must drop the removed name as well, not just the lookups.
    EXPECT_EQ(Sorted(files), (std::vector<std::string>{"hidden.txt"}));
}

TEST_F(WinVFSTest, DamagedArchiveMountsNothing) {
    // Takes in whatever is reported about the damaged archive; the test does not check the texts.
    ReportCapture reports;
    const auto pak = dir_->write("Resources/packs/bad.pak", "PK not really a zip");
    WriteArchive("packs/good.pak", {Entry{.name = "g.txt", .data = "good"}});
    Strong<NVFS::CWinVFS> vfs = Make();
    // The failure must stay with this archive: the good one keeps answering, and the bad one is
    // not left behind as a mounted archive that FindArchive could return.
    EXPECT_FALSE(vfs->AddArchive(Wide(pak.string()), 0));
    EXPECT_EQ(Read(vfs, "g.txt"), "good");
    EXPECT_FALSE(vfs->FindArchive(Wide(pak.string())));
}

TEST_F(WinVFSTest, ArchiveFromMemoryAndFindArchiveByExactName) {
    Archive a;
    a.entries.push_back(Entry{.name = "Launcher/res/launcher.htm", .data = "<html/>"});
    a.entries.push_back(Entry{.name = "revision", .data = "0x1F"});
    const std::string bytes = zip_testing::Build(a);
    nstl::vector<std::uint8_t> block(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
    Strong<NVFS::CWinVFS> vfs = Make();
    // The archive comes from the memory block, and the name is only what it is known by, since no
    // such file is on the disk.
    ASSERT_TRUE(vfs->AddArchive(u"LauncherResources.pak", 0, &block));
    EXPECT_EQ(Read(vfs, "Launcher/res/launcher.htm"), "<html/>");
    EXPECT_TRUE(vfs->FindArchive(u"LauncherResources.pak"));
    // Archive names are compared exactly, while names of entries ignore letter case.
    EXPECT_FALSE(vfs->FindArchive(u"launcherresources.pak"));
    int revision = 0;
    EXPECT_TRUE(vfs->GetArchiveRevision("Launcher/res/launcher.htm", &revision));
    // The text of the archive's revision entry is read as hexadecimal: 0x1F is 31. The path passed
    // in only selects the archive whose revision is wanted.
    EXPECT_EQ(revision, 31);
    WriteDisk("disk.txt", "d", kNow);
    // A disk file belongs to no archive, so it has no revision to give.
    EXPECT_FALSE(vfs->GetArchiveRevision("disk.txt", &revision));

    // A record can name an entry in two ways: by path, with no archive and index -1, or by archive
    // and index, with an empty path.
    Strong<NVFS::IDataFileWrap> entry =
        vfs->GetEntry(NVFS::PathRecord{"Launcher/res/launcher.htm", nullptr, -1});
    ASSERT_TRUE(entry);
    nstl::wstring name;
    int index = -1;
    EXPECT_TRUE(entry->GetArchivePath(name, index));
    EXPECT_EQ(name, nstl::wstring(u"LauncherResources.pak"));
    // Indexes follow the order in which the entries were written, so the page is 0 and the
    // revision is 1.
    EXPECT_EQ(index, 0);
    Strong<NVFS::IDataFileWrap> direct =
        vfs->GetEntry(NVFS::PathRecord{"", vfs->FindArchive(u"LauncherResources.pak"), 1});
    ASSERT_TRUE(direct);
    EXPECT_EQ(Text(direct->OpenMapped()), "0x1F");
    // The archive has two entries, so index 7 is out of range and must give nothing.
    EXPECT_FALSE(vfs->GetEntry(NVFS::PathRecord{"", vfs->FindArchive(u"LauncherResources.pak"), 7}));
    // Both entries come from one archive, yet their references must differ.
    EXPECT_NE(direct->GetArchiveRef(), entry->GetArchiveRef());
}

TEST_F(WinVFSTest, FindFilesOverArchivesAndDisk) {
    WriteArchive("packs/a.pak",
                 {Entry{.name = "res/a.htm", .data = "a"}, Entry{.name = "res/b.js", .data = "b"},
                  Entry{.name = "res/sub/c.htm", .data = "c"}, Entry{.name = "top.htm", .data = "t"},
                  Entry{.name = "res/empty.htm", .data = ""}});
    Strong<NVFS::CWinVFS> vfs = Make();
    WriteDisk("res/d.htm", "disk", kNow);
    WriteDisk("res/old.htm", "old", kNow - 30 * 86400);
    // Empty, like res/empty.htm in the archive; neither may show up in the table's listings.
    dir_->write("Resources/res/zero.htm", "");
    WriteDisk(".hidden/h.htm", "h", kNow);
    struct Case {
        const char* folder;
        const char* mask;
        bool recursive;
        std::uint64_t since;
        std::vector<std::string> expected;
    };
    const std::uint64_t weekAgo = DosTime::FileTimeFromUnix(kNow - 7 * 86400);
    // The masks ignore letter case, and ? stands for exactly one character, so ?.HTM takes a.htm
    // but not old.htm. *.* takes every listed name. A folder or a mask that climbs out of the root
    // gives an empty list, and files below a folder starting with a dot appear in none.
    const Case cases[] = {
        {"res", "*.htm", false, 0, {"res/a.htm", "res/d.htm", "res/old.htm"}},
        {"res/", "*.*", true, 0, {"res/a.htm", "res/b.js", "res/d.htm", "res/old.htm", "res/sub/c.htm"}},
        {"res", "?.HTM", true, 0, {"res/a.htm", "res/d.htm", "res/sub/c.htm"}},
        {"", "*.htm", false, 0, {"top.htm"}},
        {"../", "*.*", true, 0, {}},
        {"res", "../*.*", true, 0, {}},
    };
    for (const Case& c : cases) {
        nstl::vector<nstl::string> files;
        vfs->FindFiles(files, c.folder, c.mask, c.recursive, c.since);
        EXPECT_EQ(Sorted(files), c.expected) << c.folder << " " << c.mask;
    }
    // The empty disk file is not listed, but a lookup still finds it.
    EXPECT_TRUE(vfs->Exists("res/zero.htm"));
    nstl::vector<nstl::string> files;
    vfs->FindFiles(files, "", "*.htm", true, weekAgo);
    // zero.htm was missing from the listings above but is expected here, after the lookup by name
    // has found it. old.htm, listed by the earlier scans, is expected although it is older than
    // the week asked for.
    EXPECT_EQ(Sorted(files), (std::vector<std::string>{"res/a.htm", "res/d.htm", "res/old.htm",
                                                       "res/sub/c.htm", "res/zero.htm", "top.htm"}));
    // After a whole-tree scan a file added on disk is still found by name.
    vfs->FindFiles(files, "", "*.*", true, 0);
    WriteDisk("res/late.htm", "late", kNow);
    EXPECT_TRUE(vfs->Exists("res/late.htm"));
    vfs->FindFiles(files, "res", "*.htm", false, 0);
    const std::vector<std::string> listed = Sorted(files);
    // The file is known from the lookup and also lies on the disk, so exactly 1 proves that the
    // two sources are joined without a duplicate.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "res/late.htm"), 1);
}

TEST_F(WinVFSTest, ListFoldersJoinsArchivesAndDisk) {
    // The img folder exists only as part of a file's path and is still listed, while css, which
    // has just a folder entry and no file, is not.
    WriteArchive("packs/a.pak", {Entry{.name = "res/img/x.png", .data = "x"},
                                 Entry{.name = "res/css/", .data = "", .method = 0, .attributes = 0x10}});
    Strong<NVFS::CWinVFS> vfs = Make();
    std::filesystem::create_directories(dir_->path() / "Resources" / "res" / "disk");
    std::filesystem::create_directories(dir_->path() / "Resources" / "res" / ".git");
    nstl::vector<nstl::string> folders;
    vfs->ListFolders(folders, "res");
    // The names come back joined with a backslash, and .git is left out.
    EXPECT_EQ(Sorted(folders), (std::vector<std::string>{"res\\disk", "res\\img"}));
    // The vector still holds the names from the call before, and the expected result has none of
    // them, so the call has to replace the content.
    vfs->ListFolders(folders, "");
    EXPECT_EQ(Sorted(folders), (std::vector<std::string>{"packs", "res"}));
}

TEST_F(WinVFSTest, LockGivesDiskFilesAsTheyAreAndArchiveEntriesAsTemporaryCopies) {
    WriteArchive("packs/a.pak", {Entry{.name = "in.bin", .data = "archived data", .dosTime = kOld}});
    const auto disk = WriteDisk("disk.bin", "on disk", kNow);
    Strong<NVFS::CWinVFS> vfs = Make();
    std::string copy;
    {
        // The inner block ends the lock, so that the removal of the copy can be checked
        // afterwards.
        Strong<NVFS::ILockedFile> locked = vfs->LockFile("in.bin");
        ASSERT_TRUE(locked);
        copy = locked->GetPath().c_str();
        // A result of 0 from rfind with start 0 means that the name begins with gam.
        EXPECT_EQ(std::filesystem::path(copy).filename().string().rfind("gam", 0), 0u);
        EXPECT_EQ(TempDir::read(copy), "archived data");
        struct stat info {};
        ASSERT_EQ(stat(copy.c_str(), &info), 0);
        // 077 covers all rights of group and others, so only the owner may touch the copy.
        EXPECT_EQ(info.st_mode & 077, 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(copy));
    {
        Strong<NVFS::ILockedFile> locked = vfs->LockFile("disk.bin");
        ASSERT_TRUE(locked);
        // A disk file is handed out under its own path, so releasing the lock must not delete it,
        // as the check after the block confirms.
        EXPECT_EQ(std::filesystem::path(locked->GetPath().c_str()),
                  std::filesystem::path(Root() + "disk.bin"));
    }
    EXPECT_TRUE(std::filesystem::exists(disk));
    EXPECT_FALSE(vfs->LockFile("absent.bin"));
}

TEST_F(WinVFSTest, EntryInformationAndReaders) {
    const std::string packed = zip_testing::Pack("packed payload");
    WriteArchive("packs/a.pak", {Entry{.name = "a.txt", .data = "archive text", .dosTime = kOld},
                                 Entry{.name = "p.z", .data = packed, .method = 8},
                                 Entry{.name = "s.raw", .data = "stored", .method = 0}});
    WriteDisk("d.z", packed, kNow);
    Strong<NVFS::CWinVFS> vfs = Make();
    NVFS::FileInfo info;
    ASSERT_TRUE(vfs->GetFileInfo(&info, "a.txt"));
    EXPECT_EQ(info.size, 12u);
    // An archive entry carries a single time here, and it answers for all three fields.
    EXPECT_EQ(info.creationTime, kOld);
    EXPECT_EQ(info.lastWriteTime, kOld);
    EXPECT_EQ(info.lastAccessTime, kOld);
    ASSERT_TRUE(vfs->GetFileInfo(&info, "d.z"));
    // For a disk file the size is that of the bytes on disk, still packed, although OpenReader
    // below delivers the unpacked payload.
    EXPECT_EQ(info.size, packed.size());
    // The expected value goes through the same DOS conversion, as the coarser step would make a
    // comparison in plain seconds fail.
    EXPECT_EQ(info.lastWriteTime, DosTime::FromUnix(kNow));
    EXPECT_FALSE(vfs->GetFileInfo(nullptr, "a.txt"));
    for (const char* path : {"p.z", "d.z"}) {
        // Declared before the reader, so it is destroyed after it and whatever it holds stays
        // available while the reader is in use.
        Strong<MappedStream> holder;
        Strong<IFileReader> reader = vfs->OpenReader(path, holder);
        ASSERT_TRUE(reader) << path;
        char buffer[64] = {};
        EXPECT_EQ(std::string(buffer, reader->Read(buffer, sizeof buffer)), "packed payload") << path;
    }
    Strong<IRawFileReader> raw = vfs->OpenRawReader("s.raw");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->GetSize(), 6u);
    // A raw reader needs bytes stored as they are: the entry with method 0 opens and the one with
    // method 8 does not. A disk file opens whatever its content.
    EXPECT_FALSE(vfs->OpenRawReader("p.z"));
    EXPECT_TRUE(vfs->OpenRawReader("d.z"));
}

TEST_F(WinVFSTest, FileSystemWithoutRootIsThePlainDisk) {
    const auto file = dir_->write("plain.txt", "plain");
    // With an empty root, full disk paths serve as names, and GetFullPath returns them unchanged.
    Strong<NVFS::CWinVFS> vfs = NVFS::CreateWinVFS("", "", {});
    EXPECT_EQ(Read(vfs, file.string().c_str()), "plain");
    EXPECT_TRUE(vfs->Exists(file.string().c_str()));
    NVFS::FileInfo info;
    ASSERT_TRUE(vfs->GetFileInfo(&info, file.string().c_str()));
    EXPECT_EQ(info.size, 5u);
    EXPECT_FALSE(vfs->GetFileInfo(&info, (dir_->path() / "none").string().c_str()));
    nstl::string full;
    vfs->GetFullPath(full, file.string().c_str(), false);
    EXPECT_EQ(full, file.string().c_str());
}

TEST_F(WinVFSTest, NotifierWatchesTheRootUnlessTold) {
    Strong<NVFS::CWinVFS> vfs = Make();
    // The folder is made first so that the second notifier has something real to watch.
    std::filesystem::create_directories(dir_->path() / "elsewhere");
    // An empty name selects the root, given back with its closing slash; the other folder comes
    // back exactly as passed.
    EXPECT_EQ(vfs->CreateNotifier("")->GetFolder(), Root().c_str());
    const nstl::string other = (dir_->path() / "elsewhere").string().c_str();
    EXPECT_EQ(vfs->CreateNotifier(other)->GetFolder(), other);
    nstl::string root;
    vfs->GetRoot(root);
    EXPECT_EQ(root, Root().c_str());
}

TEST_F(WinVFSTest, GlobalHolderForgetsTheFileSystemWhenItGoes) {
    {
        Strong<NVFS::CWinVFS> vfs = Make();
        NVFS::SetGlobalVFS(vfs);
        EXPECT_EQ(NVFS::GetGlobalVFS(), vfs.Get());
    }
    // The global pointer is still set after the local handle is gone; setting it to null is what
    // empties it. It is shared by the whole process, so leaving it set would carry this file
    // system over into later tests.
    EXPECT_NE(NVFS::GetGlobalVFS(), nullptr);
    NVFS::SetGlobalVFS(nullptr);
    EXPECT_EQ(NVFS::GetGlobalVFS(), nullptr);
}

} // namespace
