/*
 * Checks how a set of patches becomes the job file patching.cmd, how that file is read back, and
 * when it is handed over. Most tests write a set through WritePatchingCmd, read it with
 * ReadPatchingCmd and compare the two, while a recording view notes the path handed over. Others
 * feed the reader hand-made text, either the older-looking quoted form or broken input, or make
 * the write fail through a limit on file size. The download mode, the manual flags and one named
 * setting are process-wide and change what is written, so the fixture resets them.
 */
#include "launcher/update/patch/PatchJob.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RecordingApplyView : public IPatchesApplyView {
public:
    void HandOver(const nstl::wstring& jobPath) override {
        // The conversion result is a temporary; storing it as std::string copies the characters
        // before it goes.
        handOvers.push_back(StrProc::ToAnsi(jobPath).c_str());
    }
    void OnAccessRightsError() override { ++accessErrors; }

    std::vector<std::string> handOvers;
    int accessErrors = 0;
};

PatchDescription Description(const char16_t* version, std::vector<const char16_t*> files) {
    PatchDescription d;
    d.version = version;
    // Derived from the version, so u"1.0.1" gives ../Patches/1.0.1/game.version. The path is only
    // text here: no such file is created, and neither writing nor reading the job needs one.
    d.gameVersionFile =
        nstl::wstring(u"../Patches/") + nstl::wstring(version) + nstl::wstring(u"/game.version");
    for (const char16_t* f : files)
        d.patchFiles.push_back(f);
    return d;
}

// Narrow strings in their original order, so that a comparison also catches reordered files.
std::vector<std::string> Files(const PatchDescription& d) {
    std::vector<std::string> out;
    for (const nstl::wstring& f : d.patchFiles)
        out.push_back(StrProc::ToAnsi(f).c_str());
    return out;
}

class PatchJobFixture : public testing::Test {
protected:
    // The Patches folder is only named, not created, so the writer has to make it when a job is
    // first written.
    PatchJobFixture() {
        params->patchesPath = StrProc::ToWide((dir.path().string() + "/Patches/").c_str());
        ProgressiveDownloadMode() = false;
        ManualPatchFlags() = 0;
    }
    // These values outlive the fixture, and a failed assertion leaves a test early, so the reset
    // belongs here and not at the end of a test.
    ~PatchJobFixture() override {
        ProgressiveDownloadMode() = false;
        ManualPatchFlags() = 0;
        Global::Bool("full_version_confirmed").SetBool(false);
    }

    fs::path JobPath() const { return dir / "Patches/patching.cmd"; }

    testing_support::TempDir dir;
    Strong<AppParams> params{new AppParams};
    RecordingApplyView view;
};

TEST_F(PatchJobFixture, RoundTripsOneAndSeveralFiles) {
    // Three shapes in one job: a single file, several files, and none.
    MultiPatch set;
    set.patches.push_back(Description(u"1.0.1", {u"../Patches/a/x_1.0.0_1.0.1.patch"}));
    set.patches.push_back(Description(u"1.0.2", {u"p1.patch", u"p2.patch", u"p3.patch"}));
    set.patches.push_back(Description(u"1.0.3", {}));
    ASSERT_TRUE(WritePatchingCmd(&view, *params, set));
    ASSERT_EQ(view.handOvers, std::vector<std::string>{JobPath().string()});

    // The raw text is checked as well, since a writer and a reader that shared a mistake would
    // still agree with each other.
    const std::string text = testing_support::TempDir::read(JobPath());
    EXPECT_NE(text.find("<format>multi</format>"), std::string::npos);
    EXPECT_NE(text.find("<patchFile>../Patches/a/x_1.0.0_1.0.1.patch</patchFile>"), std::string::npos);

    Strong<MultiPatch> back = ReadPatchingCmd(StrProc::ToWide(JobPath().string().c_str()));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->patches.size(), 3u);
    EXPECT_EQ(back->patches[0].version, nstl::wstring(u"1.0.1"));
    EXPECT_EQ(back->patches[0].gameVersionFile, set.patches[0].gameVersionFile);
    EXPECT_EQ(Files(back->patches[0]), std::vector<std::string>{"../Patches/a/x_1.0.0_1.0.1.patch"});
    EXPECT_EQ(Files(back->patches[1]), (std::vector<std::string>{"p1.patch", "p2.patch", "p3.patch"}));
    // A description without files keeps its place in the job and is not dropped on the way.
    EXPECT_TRUE(back->patches[2].patchFiles.empty());
    // Nothing is left beside the job file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Patches"), fs::directory_iterator()), 1);
}

// A patch torrent's content can hold a folder named like the job file; the job is written all the same.
TEST_F(PatchJobFixture, AFolderUnderTheJobFileNameGivesWayToTheJob) {
    // The folder is not empty, so neither renaming a file over it nor a plain rmdir would clear
    // the way.
    dir.write("Patches/patching.cmd/1.0.2.torrent", "d8:announce0:e");
    MultiPatch set;
    set.patches.push_back(Description(u"1.0.1", {u"p1.patch"}));
    ASSERT_TRUE(WritePatchingCmd(&view, *params, set));
    EXPECT_EQ(view.handOvers, std::vector<std::string>{JobPath().string()});
    // Looks at the entry itself without following a link, so a link to a regular file would not
    // pass.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(JobPath())));
    EXPECT_TRUE(ReadPatchingCmd(StrProc::ToWide(JobPath().string().c_str())));
}

TEST_F(PatchJobFixture, ProgressiveFirstPartsDropTable) {
    struct Case {
        const char* name;
        bool progressive;
        std::uint8_t manualFlags;
        bool fullConfirmed;
        bool dropped;
    };
    // With manual flags of 0 the confirmed setting decides: the part is dropped until the full
    // version is confirmed. With other flags the setting is ignored and the flags decide, so 1
    // drops the part even though the setting is true, and 3 keeps it even though it is false.
    // Outside progressive mode nothing is dropped.
    const Case cases[] = {
        {"not progressive", false, 0, false, false},
        {"automatic, full version not confirmed", true, 0, false, true},
        {"automatic, full version confirmed", true, 0, true, false},
        {"manual without full update, confirmed setting ignored", true, 1, true, true},
        {"manual with full update", true, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressiveDownloadMode() = c.progressive;
        ManualPatchFlags() = c.manualFlags;
        Global::Bool("full_version_confirmed").SetBool(c.fullConfirmed);
        MultiPatch set;
        // X_1.PATCH is the first name to end in _1.patch, whatever its case, and is the one to go.
        // y_1.patch matches too but comes second and stays, base.patch lacks the _1, and z_1.txt
        // has another extension.
        set.patches.push_back(
            Description(u"1.0.1", {u"a/base.patch", u"a/X_1.PATCH", u"a/y_1.patch", u"a/z_1.txt"}));
        // The only file of this description matches, so dropping it leaves an empty list. The
        // backslash path shows that the match does not depend on the separator.
        set.patches.push_back(Description(u"1.0.2", {u"b\\only_1.patch"}));
        ASSERT_TRUE(WritePatchingCmd(&view, *params, set));
        Strong<MultiPatch> back = ReadPatchingCmd(StrProc::ToWide(JobPath().string().c_str()));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->patches.size(), 2u);
        if (c.dropped) {
            // Only the first such part of each description goes.
            EXPECT_EQ(Files(back->patches[0]),
                      (std::vector<std::string>{"a/base.patch", "a/y_1.patch", "a/z_1.txt"}));
            EXPECT_TRUE(back->patches[1].patchFiles.empty());
        } else {
            EXPECT_EQ(Files(back->patches[0]),
                      (std::vector<std::string>{"a/base.patch", "a/X_1.PATCH", "a/y_1.patch", "a/z_1.txt"}));
            EXPECT_EQ(Files(back->patches[1]), std::vector<std::string>{"b\\only_1.patch"});
        }
        // The caller's set is never changed.
        EXPECT_EQ(set.patches[0].patchFiles.size(), 4u);
    }
}

// The reader also takes a line of quoted paths instead of XML and turns it into a job with exactly
// one description.
TEST_F(PatchJobFixture, PlainTextForm) {
    struct Case {
        const char* name;
        std::string text;
        const char* version;
        const char* gameVersionFile;
        std::vector<std::string> files;
    };
    // Only a forward slash separates a folder from a name. "../Patches/p/Game.Version" is thus
    // recognised, in any case, as the version file, and the patch's bare name becomes the version.
    // With backslashes the second path is no version file: it joins the patches, and being the
    // last it supplies the version, whole path included. Text without a quoted path still gives a
    // job, with all fields empty, and an unclosed quote adds nothing.
    const Case cases[] = {
        {"forward slashes",
         "  \"../Patches/p/a_b_1.0_1.1_.patch\" junk \"../Patches/p/Game.Version\"\r\n",
         "a_b_1.0_1.1_.patch",
         "../Patches/p/Game.Version",
         {"../Patches/p/a_b_1.0_1.1_.patch"}},
        {"backslashes are no separators",
         "  \"..\\P\\a_b_1.0_1.1_.patch\" \"..\\P\\game.version\"",
         "..\\P\\game.version",
         "",
         {"..\\P\\a_b_1.0_1.1_.patch", "..\\P\\game.version"}},
        {"no path at all", "  nothing quoted", "", "", {}},
        {"unclosed quote ignored", "  \"a.patch\" \"b", "a.patch", "", {"a.patch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.write("plain.cmd", c.text);
        Strong<MultiPatch> job = ReadPatchingCmd(StrProc::ToWide(file.string().c_str()));
        ASSERT_TRUE(job);
        ASSERT_EQ(job->patches.size(), 1u);
        EXPECT_EQ(std::string(StrProc::ToAnsi(job->patches[0].version).c_str()), c.version);
        EXPECT_EQ(std::string(StrProc::ToAnsi(job->patches[0].gameVersionFile).c_str()), c.gameVersionFile);
        EXPECT_EQ(Files(job->patches[0]), c.files);
    }
}

TEST_F(PatchJobFixture, BadFormsReadAsNull) {
    const char* decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";
    // The plain form above starts with two blanks, so a single one is not enough. The XML texts
    // are well formed and fail by content: a format other than multi, an empty patch list, no
    // list, and no format.
    const std::string bad[] = {
        "",
        " one blank only",
        "garbage",
        std::string(decl) +
            "<Base><format>single</format><patches><Item><version>1</version></Item></patches></Base>",
        std::string(decl) + "<Base><format>multi</format><patches></patches></Base>",
        std::string(decl) + "<Base><format>multi</format></Base>",
        std::string(decl) + "<Base><patches><Item><version>1</version></Item></patches></Base>",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        const fs::path file = dir.write("bad.cmd", text);
        EXPECT_FALSE(ReadPatchingCmd(StrProc::ToWide(file.string().c_str())));
    }
    // A missing file gives the same null as a malformed one, so callers cannot tell the two apart
    // by the result.
    EXPECT_FALSE(ReadPatchingCmd(StrProc::ToWide((dir.path().string() + "/absent.cmd").c_str())));
    // A folder in the job file's place.
    fs::create_directories(dir / "folder.cmd");
    EXPECT_FALSE(ReadPatchingCmd(StrProc::ToWide((dir.path().string() + "/folder.cmd").c_str())));
}

TEST_F(PatchJobFixture, OversizedJobFileIsNotRead) {
    // Two blanks, two quotes, 300 letters and ".patch" make 310 bytes.
    const std::string text = "  \"" + std::string(300, 'a') + ".patch\"";
    const fs::path file = dir.write("big.cmd", text);
    // The limit is inclusive: 310 bytes pass a limit of 310 and are refused at 309.
    EXPECT_TRUE(ReadPatchingCmd(StrProc::ToWide(file.string().c_str()), text.size()));
    EXPECT_FALSE(ReadPatchingCmd(StrProc::ToWide(file.string().c_str()), text.size() - 1));
}

TEST_F(PatchJobFixture, FullDiskWritesNoJobFileAndHandsNothingOver) {
    MultiPatch set;
    set.patches.push_back(Description(u"1.0.1", {u"a-long-enough-patch-file-name-to-pass-the-limit.patch"}));
    // Starts at a value the callback cannot return, so a callback that never ran is not taken for
    // the expected 0.
    int code = -1;
    ASSERT_TRUE(io_testing::RunWithFileSizeLimit(
        64,
        [&] {
            const bool written = WritePatchingCmd(&view, *params, set);
            // Folds two facts into one number: 1 for a reported success and 2 for a hand-over.
            // Only 0 means that the write failed and the view heard nothing.
            return (written ? 1 : 0) + (view.handOvers.empty() ? 0 : 2);
        },
        &code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(JobPath()));
    // No temporary left behind either.
    EXPECT_TRUE(!fs::exists(dir / "Patches") || fs::is_empty(dir / "Patches"));
}

// The new job must be complete before it takes the old one's place. Writing over the old file
// directly would leave it cut off or mixed once the limit was hit.
TEST_F(PatchJobFixture, AFailedRewriteKeepsTheOldJobFile) {
    MultiPatch set;
    set.patches.push_back(Description(u"1.0.1", {u"one.patch"}));
    ASSERT_TRUE(WritePatchingCmd(&view, *params, set));
    const std::string before = testing_support::TempDir::read(JobPath());
    // The added patch makes the new text longer than the old, and the limit below is exactly the
    // old size, so this write cannot complete.
    set.patches.push_back(Description(u"1.0.2", {u"two-with-a-much-longer-name-than-the-first-one.patch"}));
    int code = -1;
    ASSERT_TRUE(io_testing::RunWithFileSizeLimit(
        static_cast<rlim_t>(before.size()), [&] { return WritePatchingCmd(&view, *params, set) ? 1 : 0; },
        &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testing_support::TempDir::read(JobPath()), before);
}

} // namespace
