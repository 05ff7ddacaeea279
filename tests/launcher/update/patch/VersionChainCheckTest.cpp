/*
 * Checks which patch jobs are accepted as a signed, rising chain of versions. Each case is written
 * to disk as a job whose steps name a version and the path of a version file, and is then checked
 * against the installed version and one public key. A single bad step must refuse the whole job,
 * even after a good one.
 */
#include "launcher/update/patch/VersionChainCheck.h"

#include "basic/StrProc.h"
#include "gamebase/RsaSign.h"
#include "gamebase/TestKeys.h"
#include "support/TempDir.h"
#include "support/VersionFileFormat.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace vf = version_format;
using gamebase_testing::KeyPair;
using testing_support::TempDir;

const KeyPair& Keys() {
    return gamebase_testing::TestKeys();
}

// A second key pair, for a file that is properly signed but not by the key the check is given.
const KeyPair& OtherKeys() {
    return gamebase_testing::OtherTestKeys();
}

std::string VersionFile(const std::string& version, const KeyPair& keys = Keys()) {
    return gamebase_testing::OneRecordVersionFile(version, keys);
}

// One description of a job: the version it leads to and the bytes of its version file ("" for none).
struct Step {
    std::string version;
    std::string file;
};

TEST(VersionChainCheck, EveryVersionFileIsSignedNamesItsVersionAndTheChainRises) {
    std::string damaged = VersionFile("1.0.2");
    // Flips one bit in the middle and leaves the length alone, so the file differs from an
    // accepted one in a single byte.
    damaged[damaged.size() / 2] ^= 0x20;
    struct Case {
        const char* name;
        const char* from;
        std::vector<Step> steps;
        bool accepted;
    };
    // Versions compare by number: 1.0.10 follows 1.0.9, though as text it would sort before it. An
    // empty installed version leaves the first step nothing to rise from, while later steps must
    // still rise. Equal versions are refused as well as lower ones. The "latest" file is signed
    // and names its own step, so only the form of the version is left to refuse it.
    const Case cases[] = {
        {"one step up", "1.0.0", {{"1.0.1", VersionFile("1.0.1")}}, true},
        {"two steps up", "1.0.0", {{"1.0.1", VersionFile("1.0.1")}, {"1.0.2", VersionFile("1.0.2")}}, true},
        {"numerically, not as text", "1.0.9", {{"1.0.10", VersionFile("1.0.10")}}, true},
        {"nothing known to rise from", "", {{"1.0.1", VersionFile("1.0.1")}}, true},
        {"no description", "1.0.0", {}, false},
        {"a later file of an older release",
         "1.0.0",
         {{"1.0.1", VersionFile("1.0.1")}, {"1.0.2", VersionFile("1.0.0")}},
         false},
        {"a file of the later version",
         "1.0.0",
         {{"1.0.1", VersionFile("1.0.2")}, {"1.0.2", VersionFile("1.0.2")}},
         false},
        {"a file that is no version file", "1.0.0", {{"1.0.1", std::string(300, 'x')}}, false},
        {"a damaged file", "1.0.0", {{"1.0.2", damaged}}, false},
        {"a file signed with another key", "1.0.0", {{"1.0.1", VersionFile("1.0.1", OtherKeys())}}, false},
        {"no file", "1.0.0", {{"1.0.1", ""}}, false},
        {"the installed version again", "1.0.1", {{"1.0.1", VersionFile("1.0.1")}}, false},
        {"below the installed version", "1.0.2", {{"1.0.1", VersionFile("1.0.1")}}, false},
        {"the same version twice",
         "1.0.0",
         {{"1.0.1", VersionFile("1.0.1")}, {"1.0.1", VersionFile("1.0.1")}},
         false},
        {"down again", "1.0.0", {{"1.0.2", VersionFile("1.0.2")}, {"1.0.1", VersionFile("1.0.1")}}, false},
        {"a version that is no version", "1.0.0", {{"latest", VersionFile("latest")}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        MultiPatch job;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            PatchDescription d;
            d.version = StrProc::ToWide(c.steps[i].version.c_str());
            // An empty text leaves the path unset, so the "no file" case tests a description
            // without a version file and not an empty file on disk.
            if (!c.steps[i].file.empty()) {
                // The index gives each step its own folder, p0 and p1, so two steps of the same
                // version do not overwrite each other's file.
                const std::string path =
                    dir.write("p" + std::to_string(i) + "/game.version", c.steps[i].file).string();
                d.gameVersionFile = StrProc::ToWide(path.c_str());
            }
            job.patches.push_back(d);
        }
        // The key is the same in every case, so a file signed with the other pair must fail
        // although its version is right.
        EXPECT_EQ(IsSignedRisingChain(job, StrProc::ToWide(c.from),
                                      std::span<const std::uint8_t>(Keys().publicKey)),
                  c.accepted);
    }
}

} // namespace
