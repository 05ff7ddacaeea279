/*
 * Feeds XML texts from memory to the two loaders of server data, one for the current version and
 * one for the patch history, and checks the models they build. Doc wraps the fields in the
 * expected root and Body turns the text into a stream ready for reading. The loaders differ in
 * strictness: the current version accepts any document that parses and leaves unknown fields
 * empty, while the history gives null unless its three server paths are filled.
 */
#include "launcher/update/server/ServerVersion.h"

#include "io/MemoryStream.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Writing leaves the stream's position at its end, so it is set back to 0. Without that the loader
// would start behind the text and find nothing.
Strong<CMemoryStream> Body(const std::string& text) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    stream->Write(text.data(), text.size());
    stream->Seek(0);
    return stream;
}

std::string Doc(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Base>" + inner + "</Base>\r\n";
}

// The history is refused without these three, so a test of other history fields has to put them in
// front.
const std::string kPaths =
    "<ripTorrentFile>rip/full.torrent</ripTorrentFile><versionFile>rip/game.version</versionFile>"
    "<repairInstallerFile>rip/repair.exe</repairInstallerFile>";

TEST(ServerVersion, CurrentVersionWithOnlyTheGameVersionLeavesTheRestEmpty) {
    Strong<CurrentVersion> model = LoadCurrentVersion(Body(Doc("<gameVersion>1.2.30</gameVersion>")));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->gameVersion, nstl::wstring(u"1.2.30"));
    // A field the server leaves out is the empty text, not an error, so callers test the field and
    // not the pointer.
    EXPECT_TRUE(model->prepatchVersion.empty());
    EXPECT_TRUE(model->launcherVersion.empty());
}

TEST(ServerVersion, CurrentVersionReadsAllThreeFields) {
    Strong<CurrentVersion> model =
        LoadCurrentVersion(Body(Doc("<gameVersion>1.0.2</gameVersion><prepatchVersion>1.0.3</"
                                    "prepatchVersion><launcherVersion>2.1</launcherVersion>")));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->gameVersion, nstl::wstring(u"1.0.2"));
    EXPECT_EQ(model->prepatchVersion, nstl::wstring(u"1.0.3"));
    EXPECT_EQ(model->launcherVersion, nstl::wstring(u"2.1"));
}

TEST(ServerVersion, BodiesThatAreNoChunkDocumentGiveNull) {
    for (const std::string& body : {std::string(), std::string("not xml at all")}) {
        SCOPED_TRACE(body);
        // Each loader gets a stream of its own, as reading moves the position and a second loader
        // would not start at the beginning.
        EXPECT_FALSE(LoadCurrentVersion(Body(body)));
        EXPECT_FALSE(LoadPatchesTree(Body(body)));
    }
    // A null stream is valid input and gives null as well.
    EXPECT_FALSE(LoadCurrentVersion(nullptr));
}

TEST(ServerVersion, AnyOtherDocumentIsAnEmptyCurrentVersionButNoHistory) {
    // A well-formed page with a foreign root, such as an error page, still yields a current
    // version model. A non-null result therefore doesn't prove that the server answered with a
    // version.
    const std::string page = "<html><body>404 not found</body></html>";
    Strong<CurrentVersion> model = LoadCurrentVersion(Body(page));
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->gameVersion.empty());
    EXPECT_FALSE(LoadPatchesTree(Body(page)));
}

TEST(ServerVersion, HistoryReadsVersionsInOrderWithTheirUpdates) {
    // The first update fills every field, with a negative weight to show that the sign is kept.
    // The second omits beaten and torrentFile, and the last version omits its critical flag and
    // updates, to show their defaults.
    Strong<PatchesTree> tree = LoadPatchesTree(Body(
        Doc(kPaths + "<oldVersionNumber>0.9</oldVersionNumber><versions>"
                     "<Item><versionNumber>2.0.0</versionNumber><isCritical>true</isCritical><updates>"
                     "<Item><beaten>true</beaten><upkeeperID>3</upkeeperID><weight>-7</weight>"
                     "<patchedTo>1.0.0</patchedTo><torrentFile>p/a.torrent</torrentFile></Item>"
                     "<Item><upkeeperID>4</upkeeperID><weight>12</weight><patchedTo>1.5</patchedTo></Item>"
                     "</updates></Item>"
                     "<Item><versionNumber>1.0.0</versionNumber></Item>"
                     "</versions>")));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->ripTorrentFile, nstl::wstring(u"rip/full.torrent"));
    EXPECT_EQ(tree->oldVersionNumber, nstl::wstring(u"0.9"));
    // An assertion that stops the test, because the lines below index into the list.
    ASSERT_EQ(tree->versions.size(), 2u);
    // Order as listed, not by number: the newest is the last entry.
    EXPECT_EQ(tree->versions[0].versionNumber, nstl::wstring(u"2.0.0"));
    EXPECT_TRUE(tree->versions[0].isCritical);
    ASSERT_EQ(tree->versions[0].updates.size(), 2u);
    const PatchesTree::UpdateItem& first = tree->versions[0].updates[0];
    EXPECT_TRUE(first.beaten);
    EXPECT_EQ(first.upkeeperID, 3);
    EXPECT_EQ(first.weight, -7);
    EXPECT_EQ(first.patchedTo, nstl::wstring(u"1.0.0"));
    EXPECT_EQ(first.torrentFile, nstl::wstring(u"p/a.torrent"));
    EXPECT_FALSE(tree->versions[0].updates[1].beaten);
    EXPECT_EQ(tree->versions[0].updates[1].weight, 12);
    EXPECT_TRUE(tree->versions[0].updates[1].torrentFile.empty());
    EXPECT_EQ(tree->versions[1].versionNumber, nstl::wstring(u"1.0.0"));
    EXPECT_FALSE(tree->versions[1].isCritical);
    EXPECT_TRUE(tree->versions[1].updates.empty());
}

TEST(ServerVersion, HistoryNeedsAllThreeServerPaths) {
    struct Case {
        const char* name;
        std::string body;
        bool loads;
    };
    // A path that is present but empty is refused just like one that is missing.
    const Case cases[] = {
        {"all three, nothing else", kPaths, true},
        {"repair installer empty",
         "<ripTorrentFile>a</ripTorrentFile><versionFile>b</versionFile><repairInstallerFile></"
         "repairInstallerFile>",
         false},
        {"version file missing",
         "<ripTorrentFile>a</ripTorrentFile><repairInstallerFile>c</repairInstallerFile>", false},
        {"rip torrent missing", "<versionFile>b</versionFile><repairInstallerFile>c</repairInstallerFile>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strong<PatchesTree> tree = LoadPatchesTree(Body(Doc(c.body)));
        EXPECT_EQ(static_cast<bool>(tree), c.loads);
        // The paths alone are enough: versions and the old version number are optional and stay
        // empty.
        if (tree) {
            EXPECT_TRUE(tree->versions.empty());
            EXPECT_TRUE(tree->oldVersionNumber.empty());
        }
    }
}

} // namespace
