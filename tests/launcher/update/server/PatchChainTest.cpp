/*
 * Exercises the choice of patches that lead from an installed version to the newest one, and the
 * check that a given sequence of versions follows that choice. Tree builds a history from short
 * tables, FindPatchChain walks it, and Targets turns the resulting chain back into text such as
 * "2,4" for comparison. The version at which a walk may stop is not a parameter but global state
 * in ServerGameVersion(), so it has to be set before the call and cleared after it.
 */
#include "launcher/update/server/PatchChain.h"

#include "gamebase/VersionCompare.h"
#include "support/ReportCapture.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One row of an update table. The weight is the cost that gets summed along a way, beaten marks an
// update as withdrawn, and a change of upkeeper from one patch to the next ends the chain early.
// The defaults let most rows name only the target and the weight.
struct Update {
    const char16_t* to;
    int weight;
    bool beaten = false;
    int upkeeper = 1;
};

// The order of these rows carries meaning: the last version listed is the newest, whatever its
// number.
struct Version {
    const char16_t* number;
    std::vector<Update> updates;
};

PatchesTree Tree(const std::vector<Version>& versions) {
    PatchesTree tree;
    for (const Version& v : versions) {
        PatchesTree::VersionItem item;
        item.versionNumber = v.number;
        for (const Update& u : v.updates) {
            PatchesTree::UpdateItem update;
            update.patchedTo = u.to;
            update.weight = u.weight;
            update.beaten = u.beaten;
            update.upkeeperID = u.upkeeper;
            // Derived from the target, for example "to-2", so a test can tell from the copied item
            // which update was chosen.
            update.torrentFile = nstl::wstring(u"to-") + nstl::wstring(u.to);
            item.updates.push_back(update);
        }
        tree.versions.push_back(item);
    }
    return tree;
}

// Joins the targets with commas, and an empty chain gives the empty text. Narrowing each char16_t
// to char loses nothing here because the tables use only digits and dots.
std::string Targets(const nstl::vector<PatchesTree::UpdateItem>& chain) {
    std::string out;
    for (const PatchesTree::UpdateItem& update : chain) {
        if (!out.empty())
            out += ",";
        for (const char16_t c : update.patchedTo)
            out += static_cast<char>(c);
    }
    return out;
}

class PatchChain : public testing::Test {
protected:
    // The server's version is shared by the whole process. Clearing it here, which also happens
    // after a failed assertion, keeps one test's stop version out of the next.
    void TearDown() override { ServerGameVersion().clear(); }
};

TEST_F(PatchChain, ChainTable) {
    // From 1 the way over 2 costs 5 + 1 = 6 and the way over 3 costs 1 + 10 = 11. So 2 is chosen,
    // although the first patch to 3 is cheaper.
    const PatchesTree abcd =
        Tree({{u"1", {{u"2", 5}, {u"3", 1}}}, {u"2", {{u"4", 1}}}, {u"3", {{u"4", 10}}}, {u"4", {}}});
    struct Case {
        const char* name;
        PatchesTree tree;
        const char16_t* installed;
        const char* server; // the server's game version, for the stop flag; null: no stop
        // False does not imply an empty chain: a walk that fails midway keeps what it had already
        // appended.
        bool result;
        std::string chain;
    };
    // A chain may end short of the newest version and still succeed, as at a change of applier
    // generation or at the server's version. In the row with weights near 2^31 the dear way sums
    // to 2 * 2147483646 = 4294967292, which is -4 in 32 bits and would beat the other way's 200.
    const Case cases[] = {
        // The cheaper way in total wins, not the cheaper first patch.
        {"A-B-C-D example", abcd, u"1", nullptr, true, "2,4"},
        {"from the middle", abcd, u"3", nullptr, true, "4"},
        {"installed is newest without updates", abcd, u"4", nullptr, true, ""},
        {"newest by number, not by text", Tree({{u"1", {{u"2", 1}}}, {u"2", {{u"5", 1}}}}), u"2.0", nullptr,
         false, ""},
        {"unknown installed version", abcd, u"0.5", nullptr, false, ""},
        {"newest is the last item, not the highest", Tree({{u"9", {}}, {u"1", {}}}), u"1", nullptr, true, ""},
        {"equal totals: the first listed stays",
         Tree({{u"1", {{u"2", 3}, {u"3", 3}}}, {u"2", {}}, {u"3", {}}}), u"1", nullptr, true, "2"},
        {"withdrawn cheaper update skipped",
         Tree({{u"1", {{u"2", 1, true}, {u"3", 9}}}, {u"2", {}}, {u"3", {}}}), u"1", nullptr, true, "3"},
        {"all updates withdrawn and not newest", Tree({{u"1", {{u"2", 1, true}}}, {u"2", {}}}), u"1", nullptr,
         false, ""},
        {"applier generation changes before the third patch",
         Tree({{u"1", {{u"2", 1, false, 1}}},
               {u"2", {{u"3", 1, false, 1}}},
               {u"3", {{u"4", 1, false, 2}}},
               {u"4", {}}}),
         u"1", nullptr, true, "2,3"},
        {"stop at the server's version", abcd, u"1", "2", true, "2"},
        {"stop before the first patch", abcd, u"1", "1", true, ""},
        // A target that is not newer than the one before it ends the walk with an error; the
        // updates already appended stay.
        {"target falls back",
         Tree({{u"1", {{u"3", 1}}}, {u"2", {{u"5", 1}}}, {u"3", {{u"2", 1}}}, {u"5", {}}}), u"1", nullptr,
         false, "3"},
        // The tree is the server's word: an installed 1.0.2 led back to 1.0.0 (whose signed applier and
        // version file are genuine) is a rollback and no chain.
        {"first patch leads below the installed version",
         Tree({{u"1.0.0", {}}, {u"1.0.2", {{u"1.0.0", 1}}}, {u"1.0.3", {}}}), u"1.0.2", nullptr, false, ""},
        {"first patch to the installed version itself", Tree({{u"1.0.2", {{u"1.0.2.0", 1}}}, {u"1.0.3", {}}}),
         u"1.0.2", nullptr, true, "1.0.2.0"},
        // The choices of 2 and 3 lead to each other; the cost walk must end and the chain too.
        {"cycle", Tree({{u"1", {{u"2", 1}}}, {u"3", {{u"2", 1}}}, {u"2", {{u"3", 1}}}, {u"9", {}}}), u"1",
         nullptr, false, "2,3"},
        // Summed in 32 bits, the dear way (two patches near the limit) would wrap negative and win.
        {"weights near 2^31",
         Tree({{u"1", {{u"2", INT_MAX - 1}, {u"3", 100}}},
               {u"2", {{u"4", INT_MAX - 1}}},
               {u"3", {{u"4", 100}}},
               {u"4", {}}}),
         u"1", nullptr, true, "3,4"},
        // The best cost starts above every sum, so even the dearest only way is taken.
        {"only way costs the 32-bit maximum", Tree({{u"1", {{u"2", INT_MAX}}}, {u"2", {}}}), u"1", nullptr,
         true, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in every round, even when there is no stop, so the version of an earlier row
        // can't linger.
        ServerGameVersion() = c.server ? nstl::string(c.server) : nstl::string();
        nstl::vector<PatchesTree::UpdateItem> chain;
        // The chain and the newest text start out filled, to show that FindPatchChain replaces old
        // contents, also in the rows where it returns false.
        chain.push_back(PatchesTree::UpdateItem{});
        nstl::wstring newest(u"stale");
        EXPECT_EQ(FindPatchChain(c.tree, c.installed, chain, newest, c.server != nullptr), c.result);
        EXPECT_EQ(Targets(chain), c.chain);
        // The newest version is reported from the last listed item in every row, including those
        // where the walk fails or stops early.
        EXPECT_EQ(newest, c.tree.versions[c.tree.versions.size() - 1].versionNumber);
    }
}

TEST_F(PatchChain, ChainCopiesTheChosenUpdates) {
    // The weight 4 and the upkeeper 7 differ from the defaults, so an item that was built anew
    // instead of copied would show.
    const PatchesTree tree = Tree({{u"1", {{u"2", 4, false, 7}}}, {u"2", {}}});
    nstl::vector<PatchesTree::UpdateItem> chain;
    nstl::wstring newest;
    ASSERT_TRUE(FindPatchChain(tree, u"1", chain, newest, false));
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].torrentFile, nstl::wstring(u"to-2"));
    EXPECT_EQ(chain[0].upkeeperID, 7);
    EXPECT_EQ(chain[0].weight, 4);
}

TEST_F(PatchChain, EmptyHistoryHasTheEmptyTextAsNewest) {
    // With no versions there is no last item to name, so the stale "x" must give way to the empty
    // text and the search must fail.
    const PatchesTree tree;
    nstl::vector<PatchesTree::UpdateItem> chain;
    nstl::wstring newest(u"x");
    EXPECT_FALSE(FindPatchChain(tree, u"1.0", chain, newest, false));
    EXPECT_TRUE(newest.empty());
    EXPECT_TRUE(chain.empty());
}

TEST_F(PatchChain, RepeatedVersionIsReportedAndTheFirstListingCounts) {
    // Has to exist before FindPatchChain runs, as it counts the reports made during that call.
    testing_support::ReportCapture reports;
    // The first listing of 1 leads to 3 and the second to 2, so the chain tells which listing was
    // used. The single repeat must give exactly one report.
    const PatchesTree tree = Tree({{u"1", {{u"3", 1}}}, {u"1", {{u"2", 1}}}, {u"2", {}}, {u"3", {}}});
    nstl::vector<PatchesTree::UpdateItem> chain;
    nstl::wstring newest;
    EXPECT_TRUE(FindPatchChain(tree, u"1", chain, newest, false));
    EXPECT_EQ(Targets(chain), "3");
    EXPECT_EQ(reports.entries().size(), 1u);
}

TEST_F(PatchChain, SequenceValidity) {
    const PatchesTree abcd =
        Tree({{u"1", {{u"2", 5}, {u"3", 1}}}, {u"2", {{u"4", 1}}}, {u"3", {{u"4", 10}}}, {u"4", {}}});
    struct Case {
        const char* name;
        std::vector<const char16_t*> versions;
        bool valid;
    };
    // What counts is each step from one version to the next, so a sequence may begin anywhere in
    // the history and a lone version has no step to fail. The step from 1 to 3 does exist in the
    // tree but is refused, because the cheapest way from 1 goes over 2.
    const Case cases[] = {
        {"empty", {}, true},
        {"one version, even unknown", {u"77"}, true},
        {"the chosen way", {u"1", u"2", u"4"}, true},
        {"a way not chosen", {u"1", u"3", u"4"}, false},
        {"unknown first", {u"0", u"2"}, false},
        {"past the newest", {u"1", u"2", u"4", u"5"}, false},
        {"a later part only", {u"3", u"4"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nstl::vector<nstl::wstring> versions;
        for (const char16_t* v : c.versions)
            versions.push_back(v);
        EXPECT_EQ(IsPatchSequenceValid(abcd, versions), c.valid);
    }
}

} // namespace
