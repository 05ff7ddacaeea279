/*
 * Checks a persisted minimum version, kept in Personal/version.floor under the root. Raise and
 * RecordHandOver write that small text file; Recorded, InForce, LastHandOver and IsBelow answer
 * from it, so the tests drive one side and look at the other, or put bytes into the file by hand.
 * A readable floor goes up and not down, a malformed one counts as none, and hand-over lines share
 * the file with the floor line.
 */
#include "gamebase/VersionFloor.h"

#include "support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Game::HandOverRecord;
using Game::VersionFloor;
using testing_support::TempDir;

class VersionFloorTest : public testing::Test {
protected:
    nstl::string Root() const { return nstl::string((dir.path().string() + "/").c_str()); }
    fs::path File() const { return dir / "Personal/version.floor"; }
    std::string Text() const { return fs::exists(File()) ? TempDir::read(File()) : std::string("<none>"); }
    static std::string S(const nstl::string& text) { return text.c_str(); }

    TempDir dir;
};

TEST_F(VersionFloorTest, TheFloorInForceIsTheHigherOfTheRecordAndTheInstalledVersion) {
    struct Case {
        const char* name;
        std::optional<std::string> record; // the file's bytes; none: no file
        const char* installed;
        const char* inForce;
    };
    // The comparison is by number: a record of 1.0.2 loses to an installed 1.0.10. A trailing word
    // in the value or an oversized file falls back to the installed version, even where the start
    // of the floor line reads well.
    const Case cases[] = {
        {"no record: the installed version", std::nullopt, "1.0.1", "1.0.1"},
        {"no record and nothing installed", std::nullopt, "", ""},
        {"a record above the installed version", "floor=1.0.2\n", "1.0.1", "1.0.2"},
        {"a record below the installed version", "floor=1.0.2\n", "1.0.10", "1.0.10"},
        {"a record and no installed version file", "floor=1.0.2\n", "", "1.0.2"},
        {"written on another system", "floor=1.0.3\r\n", "1.0.1", "1.0.3"},
        {"beside a hand-over", "handed_over_from=1.0.1\nhanded_over_to=1.0.2\nfloor=1.0.2\n", "", "1.0.2"},
        {"unreadable: the installed version", "\x01\x02 garbage", "1.0.1", "1.0.1"},
        {"no version in it", "floor=latest\n", "1.0.1", "1.0.1"},
        {"a value with blanks", "floor=1.0.2 x\n", "1.0.1", "1.0.1"},
        {"empty", "", "1.0.1", "1.0.1"},
        {"larger than any record", "floor=9.9\n" + std::string(5000, '#'), "1.0.1", "1.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases of this loop share one folder; the record of the case before must not show in
        // a case without one.
        fs::remove_all(dir / "Personal");
        if (c.record)
            dir.write("Personal/version.floor", *c.record);
        const VersionFloor floor(Root());
        EXPECT_EQ(S(floor.InForce(c.installed)), c.inForce);
        // A version equal to the floor is not below it. 1.0.0 is below each floor in the table but
        // the empty one, which holds nothing back.
        EXPECT_FALSE(floor.IsBelow(c.inForce, c.installed));
        EXPECT_EQ(floor.IsBelow("1.0.0", c.installed), *c.inForce != '\0');
    }
}

TEST_F(VersionFloorTest, TheFloorOnlyRisesAndIsWrittenOwnerOnlyWithNothingLeftBeside) {
    VersionFloor floor(Root());
    struct Step {
        const char* raise;
        bool accepted;
        const char* recorded;
    };
    const Step steps[] = {
        {"1.0.1", true, "1.0.1"},          {"1.0.0", true, "1.0.1"}, {"1.0.1.0", true, "1.0.1"},
        {"1.0.10", true, "1.0.10"},        {"", false, "1.0.10"},    {"abc", false, "1.0.10"},
        {"2.0\nfloor=0", false, "1.0.10"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.raise);
        EXPECT_EQ(floor.Raise(step.raise), step.accepted);
        EXPECT_EQ(S(floor.Recorded()), step.recorded);
    }
    EXPECT_EQ(Text(), "floor=1.0.10\n");
    struct stat info {};
    ASSERT_EQ(::stat(File().c_str(), &info), 0);
    // The mask 07777 takes in the set-id and sticky bits too, so nothing but owner read and write
    // may be set.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Personal"), fs::directory_iterator()), 1);
    // A record that cannot be read is replaced by the next raise.
    dir.write("Personal/version.floor", "floor=nonsense\n");
    // 1.0.2 is lower than the 1.0.10 recorded above and still accepted, because the malformed
    // record no longer sets a floor.
    EXPECT_TRUE(floor.Raise("1.0.2"));
    EXPECT_EQ(Text(), "floor=1.0.2\n");
}

TEST_F(VersionFloorTest, AHandOverIsRecordedBesideTheFloorAndRaisesIt) {
    VersionFloor floor(Root());
    EXPECT_FALSE(floor.LastHandOver());
    ASSERT_TRUE(floor.Raise("1.0.0"));
    ASSERT_TRUE(floor.RecordHandOver(HandOverRecord{"1.0.1", "1.0.3"}));
    std::optional<HandOverRecord> last = floor.LastHandOver();
    ASSERT_TRUE(last);
    EXPECT_EQ(S(last->installed), "1.0.1");
    EXPECT_EQ(S(last->target), "1.0.3");
    // The job may never have run: the floor is what was installed, not where the job leads.
    EXPECT_EQ(S(floor.Recorded()), "1.0.1");
    // A raise keeps the hand-over; the next hand-over replaces it.
    ASSERT_TRUE(floor.Raise("1.0.3"));
    ASSERT_TRUE(floor.LastHandOver());
    ASSERT_TRUE(floor.RecordHandOver(HandOverRecord{"1.0.3", "1.0.4"}));
    EXPECT_EQ(S(floor.LastHandOver()->installed), "1.0.3");
    // A hand-over from below the floor leaves the floor where it was.
    ASSERT_TRUE(floor.RecordHandOver(HandOverRecord{"1.0.2", "1.0.4"}));
    EXPECT_EQ(S(floor.Recorded()), "1.0.3");
    // Refused records must leave the file byte for byte as it was, so the whole text is compared
    // and not just the floor.
    const std::string before = Text();
    EXPECT_FALSE(floor.RecordHandOver(HandOverRecord{"", "1.0.4"}));
    EXPECT_FALSE(floor.RecordHandOver(HandOverRecord{"1.0.3", "1.0.4\nfloor=0"}));
    EXPECT_EQ(Text(), before);
    EXPECT_TRUE(floor.ClearHandOver());
    EXPECT_FALSE(floor.LastHandOver());
    EXPECT_EQ(S(floor.Recorded()), "1.0.3");
    EXPECT_EQ(Text(), "floor=1.0.3\n");
    // Half a record is none.
    dir.write("Personal/version.floor", "floor=1.0.3\nhanded_over_from=1.0.3\n");
    EXPECT_FALSE(floor.LastHandOver());
}

// The room the job needed travels with the hand-over; a count the launcher would not have written reads
// as not known, and the hand-over stays.
TEST_F(VersionFloorTest, TheRoomAHandOverNeededIsKeptWithIt) {
    VersionFloor floor(Root());
    // The first hand-over writes a floor line too, taken from the installed version, although no
    // floor was raised before.
    ASSERT_TRUE(floor.RecordHandOver(HandOverRecord{"1.0.1", "1.0.3", 123456789012}));
    EXPECT_EQ(Text(),
              "floor=1.0.1\nhanded_over_from=1.0.1\nhanded_over_to=1.0.3\nhanded_over_room=123456789012\n");
    ASSERT_TRUE(floor.LastHandOver());
    EXPECT_EQ(floor.LastHandOver()->roomNeeded, 123456789012u);
    ASSERT_TRUE(floor.Raise("1.0.2"));
    EXPECT_EQ(floor.LastHandOver()->roomNeeded, 123456789012u);
    struct Case {
        const char* name;
        const char* room;
        std::uint64_t read;
    };
    // UINT64_MAX is 18446744073709551615, the last count that fits; one more does not saturate but
    // reads as 0, the same value that stands for not known.
    const Case cases[] = {{"the largest count", "18446744073709551615", UINT64_MAX},
                          {"beyond 64 bits", "18446744073709551616", 0},
                          {"a sign", "-5", 0},
                          {"a blank", "12 34", 0},
                          {"empty", "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("Personal/version.floor",
                  std::string("floor=1.0.1\nhanded_over_from=1.0.1\nhanded_over_to=1.0.3\n"
                              "handed_over_room=") +
                      c.room + "\n");
        const std::optional<HandOverRecord> last = floor.LastHandOver();
        ASSERT_TRUE(last);
        EXPECT_EQ(S(last->target), "1.0.3");
        EXPECT_EQ(last->roomNeeded, c.read);
    }
    // Not known is not written.
    ASSERT_TRUE(floor.RecordHandOver(HandOverRecord{"1.0.1", "1.0.3"}));
    EXPECT_EQ(Text(), "floor=1.0.1\nhanded_over_from=1.0.1\nhanded_over_to=1.0.3\n");
}

TEST_F(VersionFloorTest, WithoutARootNothingIsReadOrWritten) {
    const fs::path previous = fs::current_path();
    // An empty root put before the relative path would lead to the working directory. The test
    // goes there and leaves a record to be found: an answer of 1.0.2 below would show that it was
    // read.
    fs::current_path(dir.path());
    dir.write("Personal/version.floor", "floor=1.0.2\n");
    VersionFloor floor{nstl::string()};
    EXPECT_EQ(S(floor.InForce("1.0.1")), "1.0.1");
    EXPECT_FALSE(floor.Raise("1.0.5"));
    EXPECT_FALSE(floor.RecordHandOver(HandOverRecord{"1.0.1", "1.0.2"}));
    // The working directory belongs to the whole process, so it goes back before other tests run.
    // The checks above are EXPECTs, so a failed one still gets here.
    fs::current_path(previous);
    EXPECT_EQ(Text(), "floor=1.0.2\n");
}

TEST_F(VersionFloorTest, TheFolderIsMadeWhenTheInstallationHasNone) {
    VersionFloor floor(nstl::string(dir.path().string().c_str())); // no trailing separator
    EXPECT_TRUE(floor.Raise("1.0.2"));
    EXPECT_EQ(Text(), "floor=1.0.2\n");
    EXPECT_EQ(S(floor.Path()), File().string());
}

} // namespace
