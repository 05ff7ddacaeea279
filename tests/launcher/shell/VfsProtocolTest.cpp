// The page archive served through the virtual file system: whole entries, and nothing outside it.

#include "launcher/shell/VfsProtocol.h"

#include "launcher/resources/ArchiveEntries.h"
#include "launcher/resources/PageArchive.h"
#include "platform/gui/VfsRequest.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Mounts the page archive over a scratch bin/Resources folder and sends URLs through two stages:
// VfsLookupPaths turns a URL into candidate paths, and VfsResolver reads the first one it can
// find. The tests compare the served bytes with the archive's own entries, try to climb out of the
// root, and add a loose file beside the archive. SetUp must load the archive before its block is
// handed to the file system.
class VfsProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadPageArchive(Resources::PageArchive()));
        root = (dir / "bin/Resources/").string();
        std::filesystem::create_directories(root);
        // Lies one "../" above the root, so a path that escapes would find a real file and the
        // refusal tests can't pass merely because nothing is there.
        dir.write("bin/secret.txt", "outside the pages");
        vfs = NVFS::CreateWinVFS(nstl::string(root.c_str()), nstl::string(), nstl::vector<nstl::string>());
        ASSERT_TRUE(vfs);
        ASSERT_TRUE(vfs->AddArchive(nstl::wstring(u"LauncherResources.pak"), 0, &PageArchiveBlock()));
    }

    // What the scheme answers for a URL: the first lookup path that the resolver has.
    bool Serve(const std::string& url, std::string& content) {
        VfsResolver resolver(vfs);
        const auto paths = page_host::VfsLookupPaths(url);
        if (!paths) {
            return false;
        }
        for (const std::string& path : *paths) {
            if (resolver.Read(path, content)) {
                return true;
            }
        }
        return false;
    }

    // Declared first, so it is destroyed last, after the file system that reads from the folder.
    testing_support::TempDir dir;
    std::string root;
    Strong<NVFS::CWinVFS> vfs;
};

TEST_F(VfsProtocolTest, EveryEntryIsServedWholeEveryTime) {
    const auto entries = archive_test::AllEntries(Resources::PageArchive());
    ASSERT_GT(entries.size(), 3u);
    for (const char* page :
         {"Launcher/res/launcher.htm", "Launcher/res/Firewall.htm", "Launcher/res/FirewallPost.htm"}) {
        EXPECT_TRUE(entries.count(page)) << page;
    }
    for (const auto& [name, content] : entries) {
        // Folder entries end in a slash and have no bytes to serve.
        if (content.empty() || name.back() == '/') {
            continue;
        }
        SCOPED_TRACE(name);
        // The second round reads through a new resolver on the same file system, so a first read
        // that used up or changed the stored entry would show.
        for (int round = 0; round < 2; ++round) {
            std::string served;
            ASSERT_TRUE(Serve("vfs://" + name, served));
            EXPECT_EQ(served, content);
        }
    }
}

TEST_F(VfsProtocolTest, RootRelativeReferencesAreFound) {
    const auto entries = archive_test::AllEntries(Resources::PageArchive());
    std::string served;
    for (const auto& [name, content] : entries) {
        if (name.rfind("HTMLResources/", 0) == 0 && !content.empty()) {
            // A page's "/HTMLResources/..." becomes "vfs://Launcher/HTMLResources/..." in the engine.
            ASSERT_TRUE(Serve("vfs://Launcher/" + name, served)) << name;
            EXPECT_EQ(served, content);
            break;
        }
    }
}

TEST_F(VfsProtocolTest, PathsOutsideThePagesAreRefused) {
    std::string served;
    // From bin/Resources/, the first URL climbs out of res, Launcher and Resources and would land
    // on bin/secret.txt; the %2e%2e form is the same climb with its dots encoded.
    for (const char* url :
         {"vfs://Launcher/res/../../../secret.txt", "vfs://../secret.txt", "vfs:///etc/passwd",
          "vfs://%2e%2e/secret.txt", "vfs://Launcher/res/missing.htm", "file:///etc/passwd"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Serve(url, served));
    }
    // Asked directly, without VfsLookupPaths in front, so the resolver has to refuse these by
    // itself.
    VfsResolver resolver(vfs);
    for (const char* path : {"../secret.txt", "/etc/passwd", "Launcher/../../secret.txt"}) {
        EXPECT_FALSE(resolver.Read(path, served)) << path;
    }
}

TEST_F(VfsProtocolTest, FileUnderTheResourcesFolderIsServedToo) {
    // The folder beside the launcher may carry pages of its own (a newer file wins over the archive).
    dir.write("bin/Resources/Launcher/res/extra.htm", "<p>extra</p>");
    std::string served;
    ASSERT_TRUE(Serve("vfs://Launcher/res/extra.htm", served));
    EXPECT_EQ(served, "<p>extra</p>");
}

} // namespace
