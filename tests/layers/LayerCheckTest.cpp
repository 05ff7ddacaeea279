/*
 * Builds a small source tree in a temporary folder, runs CheckTree over it with hand-written
 * layers and rules, and compares the number, file, line and text of the findings. The files the
 * fixture writes break none of its rules, so a finding comes from what a test adds or changes.
 * Check() rewrites App.cpp and checks the tree afresh, so one test can call it several times. The
 * last two tests need no tree: one passes snippets through Strip into FindOsCalls, the other gives
 * text to ReadManifest.
 */
#include "layers/LayerCheck.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

using layers::Finding;
using layers::Layer;
using layers::Rules;

// A tiny tree: a file layer, a library on it and a library beside it, with the rules of the real tree.
class LayerCheckTree : public ::testing::Test {
protected:
    LayerCheckTree() {
        rules.ownedRoots = {"client"};
        rules.osCallScope = {"client/app"};
        // This folder lies inside the scope client/app, so the layer's exemption has to win over
        // the scope; otherwise the ::open in File.cpp would add a finding to the exact counts
        // below.
        rules.osLayers = {"client/app/io"};
        rules.externals = {{"zlib.h", "ZLIB::ZLIB"}};
        tree.write("client/app/io/File.h", "#pragma once\nint ReadAll(const char* path);\n");
        tree.write("client/app/io/File.cpp", "#include \"app/io/File.h\"\n#include <fcntl.h>\n"
                                             "int ReadAll(const char* path) { return ::open(path, 0); }\n");
        tree.write("client/app/other/Other.h", "#pragma once\nint Other();\n");
    }

    // Puts `appDepends` in the public list of `app`; a test of private dependencies has to build
    // its own layers. The folder of `app` also contains those of the other two, so a file must go
    // to the deepest folder that matches: app/other/Other.h belongs to app_other, not to app.
    std::vector<Finding> Check(const std::vector<std::string>& appDepends, const std::string& appSource) {
        tree.write("client/app/App.cpp", appSource);
        const std::vector<Layer> layers = {
            {"app_io", "client/app/io", "app/io", {}, {}},
            {"app_other", "client/app/other", "app/other", {}, {}},
            {"app", "client/app", "app", appDepends, {}},
        };
        return layers::CheckTree(tree.path(), layers, rules);
    }

    testing_support::TempDir tree;
    Rules rules;
};

TEST_F(LayerCheckTree, AnIncludeOfALibraryTheDependsDoNotNameIsFound) {
    const auto findings = Check({"app_io"}, "#include \"app/io/File.h\"\n#include \"app/other/Other.h\"\n");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].file, "client/app/App.cpp");
    EXPECT_EQ(findings[0].line, 2);
    EXPECT_NE(findings[0].text.find("app_other"), std::string::npos) << findings[0].text;

    EXPECT_TRUE(Check({"app_io", "app_other"}, "#include \"app/io/File.h\"\n#include \"app/other/Other.h\"\n")
                    .empty());
}

// The fixture maps zlib.h to ZLIB::ZLIB, so that target must be among the dependencies; <vector>
// matches no entry and needs none.
TEST_F(LayerCheckTree, AnOutsideLibraryCountsLikeOurOwn) {
    EXPECT_EQ(Check({}, "#include <zlib.h>\n").size(), 1u);
    EXPECT_TRUE(Check({"ZLIB::ZLIB"}, "#include <zlib.h>\n").empty());
    EXPECT_TRUE(Check({}, "#include <vector>\n").empty()) << "a header of the system belongs to no library";
}

TEST_F(LayerCheckTree, AHeaderMayNotBuildOnALibraryLinkedPrivately) {
    tree.write("client/app/App.h", "#pragma once\n#include \"app/other/Other.h\"\n");
    // The dependency is private here, so it does not cover an include in App.h, which consumers of
    // `app` would inherit.
    const std::vector<Layer> layers = {
        {"app_io", "client/app/io", "app/io", {}, {}},
        {"app_other", "client/app/other", "app/other", {}, {}},
        {"app", "client/app", "app", {}, {"app_other"}},
    };
    const auto findings = layers::CheckTree(tree.path(), layers, rules);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].file, "client/app/App.h");
}

TEST_F(LayerCheckTree, ACallOfTheSystemOutsideTheLayerIsFoundAndInsideItIsNot) {
    const auto findings = Check({"app_io"}, "#include <unistd.h>\nint Pid() {\n    return ::getpid();\n}\n");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].file, "client/app/App.cpp");
    EXPECT_EQ(findings[0].line, 3);
    EXPECT_NE(findings[0].text.find("getpid"), std::string::npos) << findings[0].text;
}

TEST_F(LayerCheckTree, AnAllowedCallPassesAndAStaleAllowanceIsFound) {
    // An entry is matched by file and name. Once App.cpp no longer makes the call, the unused
    // entry becomes a finding itself, which keeps the list from outliving its reasons.
    rules.allowed = {{"client/app/App.cpp", "getpid", "a reason"}};
    EXPECT_TRUE(Check({}, "int Pid() { return getpid(); }\n").empty());
    const auto findings = Check({}, "int Pid() { return 1; }\n");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].text.find("drop the entry"), std::string::npos) << findings[0].text;
}

TEST_F(LayerCheckTree, AFolderWithSourcesButNoLibraryIsFound) {
    tree.write("client/stray/Stray.cpp", "int x;\n");
    const auto findings = Check({}, "");
    ASSERT_EQ(findings.size(), 1u);
    // The finding names the folder, not Stray.cpp, because it is the folder that no layer claims
    // below the owned root.
    EXPECT_EQ(findings[0].file, "client/stray");
}

struct CallCase {
    const char* source;
    std::vector<std::string> calls;
};

TEST(FindOsCalls, TellsCallsOfTheSystemFromOtherUsesOfTheName) {
    // The word before a name decides some cases: `return getpid()` is a call, `bool open(...)` a
    // declaration. A member call, a foreign qualifier or a local variable of the same name rules a
    // call out. For std::remove the arguments decide: one is the file function, three are the
    // algorithm.
    const CallCase cases[] = {
        {"int fd = open(p, 0);", {"open"}},
        {"if (::stat(p, &s) != 0) return;", {"stat"}},
        {"return getpid();", {"getpid"}},
        {"std::FILE* f = std::fopen(p, \"r\");", {"fopen"}},
        {"file.read(buffer, 4); stream->write(b, 1);", {}},
        {"NFile::remove(path); Socket::close();", {}},
        {"// ::open(p)\n/* read(fd) */ const char* t = \"write(fd)\";", {}},
        {"bool open(const char* p);", {}},
        {"struct stat status {};", {}},
        {"auto close = [] {}; close();", {}},
        {"std::remove(v.begin(), v.end(), 0);", {}},
        {"std::remove(path);", {"remove"}},
        {"x = a\n    + read(fd, b, 1);", {"read"}},
    };
    for (const CallCase& c : cases) {
        // Strip has to run first: the names inside the comments and the string literal are gone
        // only from `bare`.
        const auto calls = layers::FindOsCalls(layers::Strip(c.source).bare);
        std::vector<std::string> names;
        for (const auto& call : calls)
            names.push_back(call.name);
        EXPECT_EQ(names, c.calls) << c.source;
    }
}

TEST(ReadManifest, ReadsTheRecordsTheBuildWritesAndRefusesABrokenOne) {
    // The first record ends in an empty private list and the second has an empty public one; both
    // still have five fields and must be accepted.
    std::istringstream good("io|client/io|io|basic,nstl|\napp|client/app|app||io\n");
    std::string error;
    const auto layers = layers::ReadManifest(good, error);
    ASSERT_TRUE(layers) << error;
    ASSERT_EQ(layers->size(), 2u);
    EXPECT_EQ((*layers)[0].publicDeps, (std::vector<std::string>{"basic", "nstl"}));
    EXPECT_EQ((*layers)[1].privateDeps, (std::vector<std::string>{"io"}));

    // Two fields instead of five; the error counts lines from 1.
    std::istringstream broken("io|client/io\n");
    EXPECT_FALSE(layers::ReadManifest(broken, error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

} // namespace
