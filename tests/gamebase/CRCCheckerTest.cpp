/*
 * Checks files on disk against recorded sizes and checksums, first one record at a time and then
 * through a whole loaded version file. The first tests build a record from known bytes, write the
 * same or altered bytes to a temporary folder and compare the checker's answer with the expected
 * code. The later ones describe a small installation twice, on disk and as records, pack the
 * records into a version file of either layout, load it and walk the disk. Records must be changed
 * before that file is loaded; the disk may change until the walk.
 */
#include "gamebase/CRCChecker4.h"
#include "gamebase/CRCChecker5.h"
#include "gamebase/GameVersion4.h"
#include "gamebase/GameVersion5.h"
#include "gamebase/RsaSign.h"
#include "gamebase/TestKeys.h"
#include "io/ZipWriter.h"
#include "support/TempDir.h"
#include "support/VersionFileFormat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

namespace vf = version_format;
using testing_support::TempDir;

std::string Md5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Sha1(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::uint32_t Crc(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The same size and seed give the same bytes on every run, since the standard fixes the output of
// mt19937; each number supplies its low 8 bits.
std::string Random(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(generator());
    return out;
}

// The quick digest as the publisher computes it, from the bytes (plain files only).
std::string PlainQuick(const std::string& bytes) {
    // Up to 32 KiB the quick digest covers the whole file, so any change shows in it. Above that
    // it covers the first and last 16 KiB: of 0x9000 bytes these are 0 to 0x3FFF and 0x5000 to
    // 0x8FFF, and the 0x1000 bytes between go unseen.
    if (bytes.size() <= 0x8000)
        return Md5(bytes);
    return Md5(bytes.substr(0, 0x4000) + bytes.substr(bytes.size() - 0x4000));
}

// Describes the given bytes, whatever lies on disk; a test makes a mismatch by writing other bytes
// under the same name. Both digests are filled in whatever the flags are, so the flags alone
// decide whether the full one counts.
Strong<Game::Content5> Record5(const std::string& name, const std::string& bytes, std::uint8_t flags) {
    Strong<Game::Content5> record(new Game::Content5);
    record->name = name.c_str();
    record->size = static_cast<std::uint32_t>(bytes.size());
    record->SetFlags(flags);
    const std::string full = Md5(bytes);
    const std::string quick = PlainQuick(bytes);
    std::copy(full.begin(), full.end(), record->fullDigest);
    std::copy(quick.begin(), quick.end(), record->quickDigest);
    return record;
}

Strong<Game::Content4> Record4(const std::string& name, const std::string& bytes, std::uint8_t flags) {
    Strong<Game::Content4> record(new Game::Content4);
    record->name = name.c_str();
    record->size = static_cast<std::uint32_t>(bytes.size());
    record->crc = Crc(bytes);
    record->SetFlags(flags);
    return record;
}

class CRCCheckerTest : public ::testing::Test {
protected:
    nstl::string Folder() const { return nstl::string((dir_.path().string() + "/Data/").c_str()); }

    TempDir dir_;
};

// Holds a write lock on a file through its own open, as another program would.
class WriteLock {
public:
    // A write lock needs a descriptor open for writing, and it covers the whole file because start
    // and length stay 0. An open file description lock belongs to this open, not to the process,
    // so it conflicts even with another open in the same test process; a classic fcntl lock would
    // not.
    explicit WriteLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        locked_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    // Closing the descriptor releases the lock, so the file stays locked just as long as this
    // object lives.
    ~WriteLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

TEST_F(CRCCheckerTest, Layout5Codes) {
    const std::string small = Random(1000, 1);
    const std::string large = Random(0x9000, 2);
    std::string middleChanged = large;
    middleChanged[0x4800] ^= 0x20; // outside both 16 KiB ends: only the full digest sees it
    std::string endChanged = large;
    endChanged[large.size() - 5] ^= 0x20;
    // Ends in an end-of-directory record whose directory would lie past the file's end.
    std::string damagedZip = Random(3000, 3);
    // The record has a directory size of 16 and an offset of 0xFFF0, which is 65520 and far beyond
    // the file's 3022 bytes. The explicit lengths keep the zero bytes, at which a plain literal
    // would end.
    damagedZip += std::string("PK\x05\x06", 4) + std::string(8, '\0') + std::string("\x10\0\0\0", 4) +
                  std::string("\xF0\xFF\0\0", 4) + std::string(2, '\0');
    // A differing quick digest gives the same code as a differing size. The last row shows that it
    // is looked at before the full digest: 1000 bytes lie wholly inside the quick one, so the
    // changed byte gives kCheckSizeDiffers although the full digest was asked for and differs too.
    const struct {
        const char* what;
        std::string onDisk; // empty: no file
        std::string recorded;
        std::uint8_t flags;
        int code;
    } cases[] = {
        {"match, quick only", small, small, 0, Game::kCheckMatch},
        {"match, full too", large, large, Game::kFlagFullDigest, Game::kCheckMatch},
        {"missing file", "", small, 0, Game::kCheckCannotOpen},
        {"other size", small + "x", small, 0, Game::kCheckSizeDiffers},
        {"quick digest differs", endChanged, large, 0, Game::kCheckSizeDiffers},
        {"middle differs, quick only", middleChanged, large, 0, Game::kCheckMatch},
        {"middle differs, full asked", middleChanged, large, Game::kFlagFullDigest, Game::kCheckFullDiffers},
        {"damaged zip: the all-zero quick digest matches no record", damagedZip, damagedZip, 0,
         Game::kCheckSizeDiffers},
        {"small file differs, full asked", std::string(small).replace(3, 1, "#"), small,
         Game::kFlagFullDigest, Game::kCheckSizeDiffers},
    };
    Strong<Game::ICRCChecker> checker = Game::CreateCRCChecker5(0);
    int index = 0;
    for (const auto& c : cases) {
        const std::string name = "file" + std::to_string(index++) + ".bin";
        if (!c.onDisk.empty())
            dir_.write("Data/" + name, c.onDisk);
        EXPECT_EQ(checker->Check(Folder(), Record5(name, c.recorded, c.flags)), c.code) << c.what;
    }
}

TEST_F(CRCCheckerTest, Layout4Codes) {
    const std::string bytes = Random(3000, 3);
    std::string changed = bytes;
    changed[1500] ^= 1;
    const struct {
        const char* what;
        std::string onDisk;
        std::uint8_t flags;
        int code;
    } cases[] = {
        {"match without CRC", bytes, 0, Game::kCheckMatch},
        {"match with CRC", bytes, Game::kFlagFullDigest, Game::kCheckMatch},
        {"changed, CRC not asked", changed, 0, Game::kCheckMatch},
        {"changed, CRC asked", changed, Game::kFlagFullDigest, Game::kCheckFullDiffers},
        {"other size", bytes.substr(1), Game::kFlagFullDigest, Game::kCheckSizeDiffers},
        {"missing", "", 0, Game::kCheckCannotOpen},
    };
    // With a buffer of 1024 bytes the 3000 bytes take three chunks, so the CRC must be carried
    // from one to the next.
    Strong<Game::ICRCChecker> checker = Game::CreateCRCChecker4(1024);
    int index = 0;
    for (const auto& c : cases) {
        const std::string name = "file" + std::to_string(index++) + ".bin";
        if (!c.onDisk.empty())
            dir_.write("Data/" + name, c.onDisk);
        EXPECT_EQ(checker->Check(Folder(), Record4(name, bytes, c.flags)), c.code) << c.what;
    }
}

TEST_F(CRCCheckerTest, ARecordOfTheOtherLayoutAnswersFive) {
    const std::string bytes = Random(100, 4);
    dir_.write("Data/x.bin", bytes);
    // The file is intact and the flags are 0, so the answer can only come from the record's type.
    EXPECT_EQ(Game::CreateCRCChecker5(0)->Check(Folder(), Record4("x.bin", bytes, 0)),
              Game::kCheckFullDiffers);
    EXPECT_EQ(Game::CreateCRCChecker4(64)->Check(Folder(), Record5("x.bin", bytes, 0)),
              Game::kCheckFullDiffers);
}

TEST_F(CRCCheckerTest, AWriteLockedFileCannotBeOpened) {
    const std::string bytes = Random(100, 5);
    const auto path = dir_.write("Data/locked.bin", bytes);
    // The lock must outlive both checks; the bytes on disk are right, so without it they would
    // match.
    WriteLock lock(path.string());
    ASSERT_TRUE(lock.locked());
    EXPECT_EQ(Game::CreateCRCChecker5(0)->Check(Folder(), Record5("locked.bin", bytes, 0)),
              Game::kCheckCannotOpen);
    EXPECT_EQ(Game::CreateCRCChecker4(64)->Check(Folder(), Record4("locked.bin", bytes, 0)),
              Game::kCheckCannotOpen);
}

TEST_F(CRCCheckerTest, AReadLockDoesNotStopTheCheck) {
    const std::string bytes = Random(100, 6);
    const auto path = dir_.write("Data/shared.bin", bytes);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    EXPECT_EQ(Game::CreateCRCChecker5(0)->Check(Folder(), Record5("shared.bin", bytes, 1)),
              Game::kCheckMatch);
    close(fd);
}

TEST_F(CRCCheckerTest, NamesInAnotherLetterCaseFindTheFile) {
    const std::string bytes = Random(500, 7);
    dir_.write("Data/Textures/Stone.DDS", bytes);
    nstl::string folder = nstl::string((dir_.path().string() + "/DATA/textures/").c_str());
    EXPECT_EQ(Game::CreateCRCChecker5(0)->Check(folder, Record5("stone.dds", bytes, 1)), Game::kCheckMatch);
}

TEST_F(CRCCheckerTest, OneLayout4CheckerServesEightThreadsAtOnce) {
    // A buffer much smaller than the files makes every check read many chunks, so checks of different
    // files overlap inside one CRC computation; each thread must still get its own file's CRC.
    Strong<Game::ICRCChecker> checker = Game::CreateCRCChecker4(512);
    std::vector<Strong<Game::Content4>> records;
    for (int i = 0; i < 16; ++i) {
        // The sizes run from 6000 to 20955 bytes, which is 12 to 41 chunks of 512, and each file
        // has its own seed, so a CRC mixed up between threads would not fit the record.
        const std::string bytes = Random(6000 + i * 997, 100 + i);
        const std::string name = "f" + std::to_string(i);
        dir_.write("Data/" + name, bytes);
        records.push_back(Record4(name, bytes, Game::kFlagFullDigest));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    const nstl::string folder = Folder();
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t i = 0; i < records.size(); ++i) {
                    // Each thread starts at another file, thread 3 at record 3, so that different
                    // files are being read at the same time.
                    const auto& record = records[(i + t) % records.size()];
                    if (checker->Check(folder, record) != Game::kCheckMatch)
                        ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// ---- CheckFiles over a loaded model ----

const gamebase_testing::KeyPair& Keys() {
    return gamebase_testing::TestKeys();
}

// One record carries the digests as well as the CRC, so the same folder list can be written in
// either layout.
vf::Record FileRecord(const std::string& name, const std::string& bytes, std::uint8_t flags) {
    vf::Record record;
    record.name = name;
    record.size = static_cast<std::uint32_t>(bytes.size());
    record.fullDigest = Md5(bytes);
    record.quickDigest = PlainQuick(bytes);
    record.crc = Crc(bytes);
    record.flags = flags;
    return record;
}

class CheckFilesTest : public ::testing::TestWithParam<int> {
protected:
    // The installation: bin/Game.exe (minimum client), Data/Textures/ two files, Music/ one file.
    void SetUp() override {
        files_ = {{"bin/Game.exe", Random(40000, 20)},
                  {"Data/Textures/Rock.dds", Random(3000, 21)},
                  {"Data/Textures/Sand.dds", Random(70000, 22)},
                  {"Music/Theme.ogg", Random(500, 23)}};
        for (const auto& [path, bytes] : files_)
            dir_.write(path, bytes);
        // The stored names use backslashes while the disk has slashes. Flag 0x03 puts Game.exe in
        // the minimum client and asks for the full check, 0x01 asks for the full check only, and
        // Theme.ogg has neither. Tests rely on the order, bin first and Music last.
        folders_ = {{"bin\\", {FileRecord("Game.exe", files_[0].second, 0x03)}},
                    {"Data\\Textures\\",
                     {FileRecord("Rock.dds", files_[1].second, 0x01),
                      FileRecord("Sand.dds", files_[2].second, 0x01)}},
                    {"Music\\", {FileRecord("Theme.ogg", files_[3].second, 0x00)}}};
    }

    // Packs the present state of folders_ into a version file, so later changes to the records
    // have no effect on the model. Layout 5 is signed with the test key and loaded with its public
    // half; layout 4 only carries the SHA-1 of its payload. The version file itself is not among
    // the records.
    Strong<Game::IGameVersion> Load() {
        const int layout = GetParam();
        const std::string list = vf::FolderList(folders_, layout);
        std::string file;
        if (layout == 5) {
            const std::string payload = vf::Payload5("1.0", vf::Compress(list));
            file = gamebase_testing::SignedFile5(payload, Keys());
        } else {
            const std::string payload = vf::Payload4("1.0", vf::Compress(list));
            file = vf::File4(payload, Sha1(payload));
        }
        dir_.write("Profiles/game.version", file);
        const nstl::string root((dir_.path().string() + "/").c_str());
        if (layout == 5)
            return Game::LoadGameVersion5(root, "Profiles/game.version", 0, Keys().publicKey);
        return Game::LoadGameVersion4(root, "Profiles/game.version", 0);
    }

    std::string Full(const std::string& relative) const { return dir_.path().string() + "/" + relative; }

    TempDir dir_;
    std::vector<std::pair<std::string, std::string>> files_;
    std::vector<vf::Folder> folders_;
};

TEST_P(CheckFilesTest, IntactInstallationMatches) {
    Strong<Game::IGameVersion> model = Load();
    ASSERT_TRUE(model);
    nstl::string failed;
    EXPECT_EQ(model->CheckFiles(failed, false), Game::kCheckMatch);
    EXPECT_TRUE(failed.empty());
}

TEST_P(CheckFilesTest, TheFirstDamagedFileStopsTheWalk) {
    // The size stays the same, so only the content can give the damage away. The file removed next
    // comes later in the list and would answer kCheckCannotOpen, so the expected code shows that
    // the walk ended here.
    dir_.write("Data/Textures/Sand.dds", Random(70000, 99));
    std::filesystem::remove(Full("Music/Theme.ogg"));
    Strong<Game::IGameVersion> model = Load();
    ASSERT_TRUE(model);
    nstl::string failed;
    // Layout 5 notices by the quick digest, layout 4 (size equal) by the CRC the record asks for.
    EXPECT_EQ(model->CheckFiles(failed, false),
              GetParam() == 5 ? Game::kCheckSizeDiffers : Game::kCheckFullDiffers);
    // The path is the root with its slashes, followed by the folder and file names as stored,
    // backslashes included.
    EXPECT_STREQ(failed.c_str(), (Full("") + "Data\\Textures\\Sand.dds").c_str());
}

TEST_P(CheckFilesTest, AMissingFolderGivesItsStoredName) {
    std::filesystem::remove_all(Full("Music"));
    Strong<Game::IGameVersion> model = Load();
    ASSERT_TRUE(model);
    nstl::string failed;
    EXPECT_EQ(model->CheckFiles(failed, false), Game::kCheckFolderMissing);
    // For a folder the stored name comes back alone, without the root that a failed file's path
    // has.
    EXPECT_STREQ(failed.c_str(), "Music\\");
}

TEST_P(CheckFilesTest, AMissingFileAnswersThree) {
    std::filesystem::remove(Full("bin/Game.exe"));
    Strong<Game::IGameVersion> model = Load();
    ASSERT_TRUE(model);
    nstl::string failed;
    EXPECT_EQ(model->CheckFiles(failed, false), Game::kCheckCannotOpen);
    EXPECT_STREQ(failed.c_str(), (Full("") + "bin\\Game.exe").c_str());
}

TEST_P(CheckFilesTest, ProgressiveModeChecksOnlyTheMinimumClientInLayout5) {
    // Rock.dds has flag 0x01 and so is not part of the minimum client; layout 5 passes over it.
    std::filesystem::remove(Full("Data/Textures/Rock.dds"));
    Strong<Game::IGameVersion> model = Load();
    ASSERT_TRUE(model);
    nstl::string failed;
    // Layout 4 has no minimum client and checks everything.
    EXPECT_EQ(model->CheckFiles(failed, true), GetParam() == 5 ? Game::kCheckMatch : Game::kCheckCannotOpen);
}

TEST_P(CheckFilesTest, ProgressiveModeWithoutMinimumRecordsChecksOnlyFolders) {
    for (auto& folder : folders_)
        for (auto& record : folder.records)
            record.flags &= ~Game::kFlagMinimumClient;
    // The files go but their folders stay, so layout 5 has no record left to check and still finds
    // each folder.
    for (const auto& [path, bytes] : files_)
        std::filesystem::remove(Full(path));
    Strong<Game::IGameVersion> model = Load();
    ASSERT_TRUE(model);
    nstl::string failed;
    if (GetParam() == 5) {
        EXPECT_EQ(model->CheckFiles(failed, true), Game::kCheckMatch);
    }
    std::filesystem::remove_all(Full("Music"));
    // The same model is asked again and sees the changed disk. Layout 4 ignores the mode and stops
    // at the missing Game.exe in bin, before it comes to the Music folder.
    EXPECT_EQ(model->CheckFiles(failed, true),
              GetParam() == 5 ? Game::kCheckFolderMissing : Game::kCheckCannotOpen);
}

TEST_P(CheckFilesTest, NamesInAnotherCaseThanTheDisk) {
    folders_[1].name = "DATA\\textures\\";
    folders_[1].records[0].name = "ROCK.DDS";
    Strong<Game::IGameVersion> model = Load();
    ASSERT_TRUE(model);
    nstl::string failed;
    EXPECT_EQ(model->CheckFiles(failed, false), Game::kCheckMatch);
}

TEST_P(CheckFilesTest, AStopRequestEndsTheWalkBetweenRecords) {
    Strong<Game::IGameVersion> model = Load();
    ASSERT_TRUE(model);
    std::stop_source stop;
    // Asked for before the walk begins, so the outcome does not depend on timing; a stopped walk
    // names no file.
    stop.request_stop();
    nstl::string failed;
    EXPECT_EQ(model->CheckFiles(failed, false, stop.get_token()), Game::kCheckStopped);
    EXPECT_TRUE(failed.empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, CheckFilesTest, ::testing::Values(5, 4),
                         [](const auto& info) { return "Layout" + std::to_string(info.param); });

} // namespace
