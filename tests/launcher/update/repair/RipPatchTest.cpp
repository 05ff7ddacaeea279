/*
 * Checks how a patch folder is formed from a download folder and a torrent's top folder, and how
 * file names resolve to sources within it. Each test builds the patch through RipPatch::Make and
 * compares the resulting paths as narrow text. Refused input shows up as a null patch or an empty
 * source path.
 */
#include "launcher/update/repair/RipPatch.h"

#include "basic/StrProc.h"

#include <gtest/gtest.h>
#include <string>

namespace {

Strong<Rip> OneFileRip() {
    Strong<Rip> rip(new Rip);
    rip->files.push_back(FileCheckEntry{u"data/a.pak", 10, 4});
    return rip;
}

std::string Narrow(const nstl::wstring& text) {
    return StrProc::ToAnsi(text).c_str();
}

std::string Text(const nstl::string& text) {
    return text.c_str();
}

struct TopFolderCase {
    const char16_t* top;
    bool accepted;
    const char* folder;
};

TEST(RipPatchTest, TheFolderIsTheDownloadFolderJoinedWithOnePlainTopFolder) {
    const TopFolderCase cases[] = {
        {u"Game", true, "../Patches/Game"},
        {u"game rip 1.2", true, "../Patches/game rip 1.2"},
        // A torrent whose files lie loose would make the download folder itself the patch folder.
        {u"", false, ""},
        {u".", false, ""},
        {u"..", false, ""},
        {u"Game/bin", false, ""},
        {u"Game\\bin", false, ""},
        {u"/", false, ""},
    };
    for (const TopFolderCase& c : cases) {
        SCOPED_TRACE(Narrow(c.top));
        Strong<Rip> rip = OneFileRip();
        Strong<RipPatch> patch = RipPatch::Make(rip, u"../Patches/", c.top);
        // Checked before the null test below, so a null patch past this point is an expected
        // refusal.
        ASSERT_EQ(patch != nullptr, c.accepted);
        if (patch == nullptr)
            continue;
        EXPECT_EQ(Text(patch->GetFolder()), c.folder);
        // Compares pointers: the patch refers to the very Rip it was made from, not to an equal
        // one.
        EXPECT_EQ(patch->GetRip(), rip.Get());
    }
}

TEST(RipPatchTest, AMissingRipGivesNoPatch) {
    EXPECT_EQ(RipPatch::Make(nullptr, u"../Patches/", u"Game"), nullptr);
}

TEST(RipPatchTest, ADownloadFolderWithoutATrailingSeparatorGetsOne) {
    Strong<RipPatch> patch = RipPatch::Make(OneFileRip(), u"/srv/patches", u"Game");
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(Text(patch->GetFolder()), "/srv/patches/Game");
}

struct SourceCase {
    const char16_t* name;
    const char* source;
};

TEST(RipPatchTest, ASourceStaysInsideThePatchFolder) {
    // Names are resolved before they are judged: data/../b.pak steps back to the patch folder and
    // stays inside, while data/../../outside.pak climbs one level above it and gives an empty
    // source. A backslash separates folders like a slash.
    const SourceCase cases[] = {
        {u"data/a.pak", "/srv/Patches/Game/data/a.pak"},
        {u"bin\\Game.exe", "/srv/Patches/Game/bin/Game.exe"},
        {u"data/../b.pak", "/srv/Patches/Game/b.pak"},
        {u"../outside.pak", ""},
        {u"data/../../outside.pak", ""},
        {u"/etc/passwd", ""},
        {u"", ""},
    };
    Strong<RipPatch> patch = RipPatch::Make(OneFileRip(), u"/srv/Patches/", u"Game");
    ASSERT_NE(patch, nullptr);
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        EXPECT_EQ(Text(patch->SourceOf(StrProc::ToAnsi(c.name))), c.source);
    }
}

} // namespace
