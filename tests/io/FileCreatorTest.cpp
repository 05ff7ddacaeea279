/*
 * Exercises the file creator: names are resolved against a base folder, and files are created,
 * packed, deleted or moved in temporary folders. Tests that watch notices connect a ChangeLog to
 * the creator's changed signal and compare the paths it gathered, in order, with full paths under
 * the base. The last test sets a global file system over the same folder and checks that what the
 * creator writes or deletes shows in later reads.
 */
#include "io/FileCreator.h"

#include "ZipWriter.h"
#include "basic/StrProc.h"
#include "io/CompressedFiles.h"
#include "io/DosTime.h"
#include "io/WinVFS.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testing_support::TempDir;

namespace {

// Hears the creator's change notices.
class ChangeLog : public RefCounter {
public:
    void OnChanged(const nstl::string& path) { paths.emplace_back(path.c_str()); }
    std::vector<std::string> paths;
};

// The factory returns the interface; the cast gives the tests the concrete class, through which
// they call GetFullPath and Reserved and connect to changed.
Strong<NVFS::CWinFileCreator> MakeCreator(const std::string& base) {
    Strong<NVFS::IFileCreator> creator = NVFS::CreateWinFileCreator(base.c_str());
    return Strong<NVFS::CWinFileCreator>(dynamic_cast<NVFS::CWinFileCreator*>(creator.Get()));
}

// The closing slash matters: expected paths are formed as Base(dir) + name. The folder itself is
// not created here.
std::string Base(const TempDir& dir) {
    return (dir / "game").string() + "/";
}

TEST(FileCreatorTest, FullPathsStayUnderTheBase) {
    Strong<NVFS::CWinFileCreator> creator = MakeCreator("C:/Game/");
    struct Case {
        const char* path;
        const char* full;
    };
    // Dot-dot parts are folded: data/../x.bin stays inside, while data/../../x.bin climbs one
    // level above the base and yields an empty string. D:/other/x.bin comes back unchanged, so a
    // non-empty result alone does not place a path under the base.
    const Case cases[] = {
        {"data/x.bin", "C:/Game/data/x.bin"},
        {"data\\x.bin", "C:/Game/data/x.bin"},
        {"C:/Game/data/x.bin", "C:/Game/data/x.bin"},
        {"/data/x.bin", "C:/Game/data/x.bin"},
        {"D:/other/x.bin", "D:/other/x.bin"},
        {"data/../x.bin", "C:/Game/x.bin"},
        {"../x.bin", ""},
        {"data/../../x.bin", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Starting from a filled string shows that a refused path clears the output.
        nstl::string full("stale");
        creator->GetFullPath(&full, c.path);
        EXPECT_EQ(full, c.full) << c.path;
    }
    creator->GetFullPath(nullptr, "data/x.bin");
    EXPECT_EQ(creator->Reserved(), 0);
}

TEST(FileCreatorTest, WritesStayInsideTheBase) {
    TempDir dir;
    const auto victim = dir.write("victim.txt", "keep me");
    dir.write("game/inside.txt", "inside");
    Strong<NVFS::CWinFileCreator> creator = MakeCreator(Base(dir));
    Strong<ChangeLog> log(new ChangeLog);
    creator->changed.Connect<&ChangeLog::OnChanged>(log.Get());
    for (const char* name : {"../victim.txt", "..\\victim.txt", "a/../../victim.txt", "C:/victim.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(creator->CreateMapped(name));
        EXPECT_FALSE(creator->CreatePacked(name));
        EXPECT_FALSE(creator->Delete(name));
        // Each name is tried as target and as source, so an outside file can neither be
        // overwritten nor taken in.
        EXPECT_FALSE(creator->Move("inside.txt", name));
        EXPECT_FALSE(creator->Move(name, "stolen.txt"));
    }
    EXPECT_EQ(TempDir::read(victim), "keep me");
    EXPECT_EQ(TempDir::read(dir / "game" / "inside.txt"), "inside");
    EXPECT_FALSE(std::filesystem::exists(dir / "game" / "stolen.txt"));
    EXPECT_TRUE(log->paths.empty());
}

TEST(FileCreatorTest, MappedFilesGetTheirFoldersAndStartEmpty) {
    TempDir dir;
    dir.write("game/old/existing.bin", "previous content that must go");
    Strong<NVFS::CWinFileCreator> creator = MakeCreator(Base(dir));
    Strong<ChangeLog> log(new ChangeLog);
    creator->changed.Connect<&ChangeLog::OnChanged>(log.Get());
    for (const char* name : {"new/deep/er/file.bin", "old/existing.bin"}) {
        {
            // The stream lives only in this block and is released before the file is read back
            // from disk.
            Strong<CDataStream> stream = creator->CreateMapped(name);
            ASSERT_TRUE(stream) << name;
            EXPECT_TRUE(stream->IsWritable());
            // existing.bin had content, so a size of 0 shows that the old bytes are dropped on
            // opening.
            EXPECT_EQ(stream->GetSize(), 0u);
            EXPECT_TRUE(stream->Write("fresh", 5));
        }
        EXPECT_EQ(TempDir::read(dir / "game" / name), "fresh");
    }
    EXPECT_EQ(log->paths,
              (std::vector<std::string>{Base(dir) + "new/deep/er/file.bin", Base(dir) + "old/existing.bin"}));
}

TEST(FileCreatorTest, PackedFilesReadBack) {
    TempDir dir;
    Strong<NVFS::CWinFileCreator> creator = MakeCreator(Base(dir));
    Strong<ChangeLog> log(new ChangeLog);
    creator->changed.Connect<&ChangeLog::OnChanged>(log.Get());
    const std::string text(100000, 'z');
    {
        Strong<ZipPacker> packer = creator->CreatePacked("packs/p.z");
        ASSERT_TRUE(packer);
        EXPECT_TRUE(packer->Write(text.data(), text.size()));
        EXPECT_TRUE(packer->Finish());
    }
    Strong<IFileReader> reader = CreateZipFileReader((Base(dir) + "packs/p.z").c_str());
    // Ten bytes more than were packed, so the returned count of 100000 shows where the data ends.
    std::string back(text.size() + 10, '\0');
    EXPECT_EQ(reader->Read(back.data(), back.size()), text.size());
    back.resize(text.size());
    EXPECT_EQ(back, text);
    EXPECT_EQ(log->paths, (std::vector<std::string>{Base(dir) + "packs/p.z"}));
}

TEST(FileCreatorTest, DeleteAndMoveReportBeforeTheyAct) {
    TempDir dir;
    dir.write("game/a.txt", "A");
    dir.write("game/b.txt", "B");
    Strong<NVFS::CWinFileCreator> creator = MakeCreator(Base(dir));
    Strong<ChangeLog> log(new ChangeLog);
    creator->changed.Connect<&ChangeLog::OnChanged>(log.Get());
    EXPECT_TRUE(creator->Move("a.txt", "b.txt"));
    EXPECT_EQ(TempDir::read(dir / "game" / "b.txt"), "A");
    EXPECT_FALSE(std::filesystem::exists(dir / "game" / "a.txt"));
    // Nothing is left to delete, yet the name is still reported: it is the third path in the list
    // below.
    EXPECT_FALSE(creator->Delete("a.txt"));
    // The name matches b.txt in spite of its letter case, and the notice keeps the spelling that
    // was passed in.
    EXPECT_TRUE(creator->Delete("B.TXT"));
    EXPECT_FALSE(std::filesystem::exists(dir / "game" / "b.txt"));
    EXPECT_EQ(log->paths, (std::vector<std::string>{Base(dir) + "a.txt", Base(dir) + "b.txt",
                                                    Base(dir) + "a.txt", Base(dir) + "B.TXT"}));
}

TEST(FileCreatorTest, TheFileSystemSeesWhatTheCreatorWrites) {
    TempDir dir;
    zip_testing::Archive a;
    a.entries.push_back(
        zip_testing::Entry{.name = "x.txt", .data = "archive", .dosTime = DosTime::FromUnix(0x50000000)});
    dir.write("game/packs/a.pak", zip_testing::Build(a));
    Strong<NVFS::CWinVFS> vfs = NVFS::CreateWinVFS(Base(dir).c_str(), "", {});
    // MakeCreator is given only a base folder; vfs is made known through the global instead.
    NVFS::SetGlobalVFS(vfs);
    Strong<NVFS::CWinFileCreator> creator = MakeCreator(Base(dir));
    // A missing file and an empty one both read as an empty string.
    auto read = [&](const char* path) {
        Strong<CDataStream> data = vfs->OpenMapped(path);
        return data && data->GetSize()
                   ? std::string(reinterpret_cast<const char*>(data->Data()), data->GetSize())
                   : std::string();
    };
    EXPECT_EQ(read("x.txt"), "archive");
    {
        Strong<CDataStream> stream = creator->CreateMapped("x.txt");
        ASSERT_TRUE(stream);
        stream->Write("written", 7);
    }
    EXPECT_EQ(read("x.txt"), "written");
    EXPECT_TRUE(creator->Delete("x.txt"));
    // With the loose file gone the archive entry shows again; a stale result from the read before
    // would fail here.
    EXPECT_EQ(read("x.txt"), "archive");

    // The creator holds the file system only weakly: it goes on working when the file system is gone.
    NVFS::SetGlobalVFS(nullptr);
    vfs.Reset();
    EXPECT_TRUE(creator->CreateMapped("y.txt"));
    EXPECT_TRUE(creator->Move("y.txt", "z.txt"));
}

} // namespace
