/*
 * Tests the XML layer above the link: the requests that are printed, the answers that are parsed,
 * and the game id read from ini files. Dispatch takes a zero-terminated document, chooses a
 * handler by its root element, reports through a table of callbacks and returns whether the
 * document was understood. The Recorder fills that table and notes each call as a string, so the
 * tests compare plain text. The facades are created with empty paths and serve only to supply the
 * link object that Dispatch needs.
 */
#include "launcher/game/InterCom.h"

#include "basic/StrProc.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace PZInterCom;

TEST(InterComPrint, RequestDocuments) {
    // The text is compared byte for byte, with its indent of four spaces, its line ends and the
    // short closing form used when an element has no content.
    EXPECT_EQ(PrintTerminate(), "<TerminatePZIn />\n");
    EXPECT_EQ(PrintGetPackInfos(), "<GetPackInfosIn />\n");
    EXPECT_EQ(PrintSetPackStateEx({}), "<SetPackStateExIn />\n");
    // The fields are name, priority and enable, while the output has Enable before Priority:
    // {"base.pak", -1, 1} prints Enable 1 and Priority -1. A name with a double quote in it is put
    // between single quotes and has its special characters escaped as well.
    EXPECT_EQ(PrintSetPackStateEx({{"base.pak", -1, 1}, {"a<b>&\"c\".HIRES", 0, 0}}),
              "<SetPackStateExIn>\n"
              "    <ps Name=\"base.pak\" Enable=\"1\" Priority=\"-1\" />\n"
              "    <ps Name='a&lt;b&gt;&amp;&quot;c&quot;.HIRES' Enable=\"0\" Priority=\"0\" />\n"
              "</SetPackStateExIn>\n");
    EXPECT_EQ(PrintSetClientAcceptedBuild(4711), "<SetClientAcceptedBuildIn AcceptedBuild=\"4711\" />\n");
}

// What the callbacks were called with, in order.
struct Recorder {
    std::vector<std::string> calls;
    GameBuildInfo lastInfo;
    std::optional<DownloadProgress> lastProgress;
    // Stays without a value when progress came without packs, which is different from packs with
    // an empty list.
    std::optional<GameBuildInfo> progressPacks;

    // The callbacks capture nothing and find their recorder through userData. So the recorder must
    // stay at its address for as long as a table made here is in use.
    IntercomCallbacks Table() {
        IntercomCallbacks table;
        table.userData = this;
        table.protocolError = [](void* self, const std::uint8_t*, std::size_t count) {
            static_cast<Recorder*>(self)->calls.push_back("error " + std::to_string(count));
        };
        table.packInfos = [](void* self, const GameBuildInfo& info) {
            static_cast<Recorder*>(self)->calls.push_back("packs");
            // Copied, so that the test can examine the data after Dispatch has returned.
            static_cast<Recorder*>(self)->lastInfo = info;
        };
        table.newBuildInfo = [](void* self, const GameBuildInfo& info) {
            static_cast<Recorder*>(self)->calls.push_back("new build info " + info.BuildInfo);
        };
        table.newBuildDetected = [](void* self, int build, const std::string& text) {
            static_cast<Recorder*>(self)->calls.push_back("detected " + std::to_string(build) + " " + text);
        };
        table.networkParams = [](void* self, const NetworkParams& p) {
            static_cast<Recorder*>(self)->calls.push_back("network " + std::to_string(p.DownloadRateLimit) +
                                                          " " + std::to_string(p.UploadRateLimit) + " " +
                                                          std::to_string(p.MaxConnnectionCount));
        };
        table.progress = [](void* self, const DownloadProgress& progress, const GameBuildInfo* packs) {
            auto* recorder = static_cast<Recorder*>(self);
            recorder->calls.push_back(packs != nullptr ? "progress with packs" : "progress");
            recorder->lastProgress = progress;
            recorder->progressPacks = packs != nullptr ? std::optional<GameBuildInfo>(*packs) : std::nullopt;
        };
        table.packagesFileError = [](void* self, int code) {
            static_cast<Recorder*>(self)->calls.push_back("file error " + std::to_string(code));
        };
        table.parameters = [](void* self, std::int64_t pid, int api, bool light, int accepted) {
            static_cast<Recorder*>(self)->calls.push_back("params " + std::to_string(pid) + " " +
                                                          std::to_string(api) + " " + std::to_string(light) +
                                                          " " + std::to_string(accepted));
        };
        return table;
    }
};

TEST(InterComDispatch, ParseTable) {
    Recorder recorder;
    CInterCom facade({0, 1, 0, 0, 0}, nstl::wstring(), nstl::wstring(), recorder.Table(), "");
    // Adds the closing zero and counts it in the size. This is why the error cases expect one more
    // than the text: "<Unknown/>" has 10 characters and reports 11, and an empty text reports 1.
    auto feed = [&](const std::string& text) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return Dispatch(facade.GetLink(), recorder.Table(), bytes.data(), bytes.size());
    };
    // Flags are read as numbers, so LightMode "true" gives 0 and only "1" switches it on.
    // Attributes that are absent come out as 0. The process id 12345678901 does not fit in 32 bits
    // and must arrive uncut.
    const struct {
        std::string document;
        bool handled;
        std::string call;
    } cases[] = {
        {"<SetParams ProcessId=\"12345678901\" ApiVersion=\"3\" LightMode=\"true\" ClientAccepted=\"1\"/>",
         true, "params 12345678901 3 0 1"},
        {"<SetParams LightMode=\"1\"/>", true, "params 0 0 1 0"},
        {"<GetNetworkParamsOut DownloadRateLimit=\"5\" UploadRateLimit=\"6\" MaxConnnectionCount=\"7\"/>",
         true, "network 5 6 7"},
        {"<NotifyPackagesFileErrorOut ErrorCode=\"-3\"/>", true, "file error -3"},
        {"<NewGameBuildDetectedOut NewBuild=\"77\" BuildInfo=\"1.2.3\"/>", true, "detected 77 1.2.3"},
        {"<NewGameBuildInfoOut ServerBuild=\"2\" BuildInfo=\"1.2.3\"/>", true, "new build info 1.2.3"},
        {"<GetProgressOut><Progress ReadyTotal=\"10\" DownloadRate=\"99\"/></GetProgressOut>", true,
         "progress"},
        {"<Unknown/>", false, "error 11"},
        {"not xml at all", false, "error 15"},
        {"", false, "error 1"},
    };
    for (const auto& c : cases) {
        recorder.calls.clear();
        EXPECT_EQ(feed(c.document), c.handled) << c.document;
        ASSERT_FALSE(recorder.calls.empty()) << c.document;
        EXPECT_EQ(recorder.calls.back(), c.call) << c.document;
    }
    // SetParams also stores the light mode in the link. An earlier case had left it on, so the
    // false below shows that "true" overwrites it with off and is not just ignored.
    feed("<SetParams LightMode=\"true\"/>");
    EXPECT_FALSE(facade.GetLink().GetLightMode());
    feed("<SetParams LightMode=\"1\"/>");
    EXPECT_TRUE(facade.GetLink().GetLightMode());
    // The table loop clears only the list of calls, so the progress of its GetProgressOut case is
    // still here.
    ASSERT_TRUE(recorder.lastProgress);
    EXPECT_EQ(recorder.lastProgress->ReadyTotal, 10);
    EXPECT_EQ(recorder.lastProgress->DownloadRate, 99);
}

TEST(InterComDispatch, PackInfosWithTheirProgressPart) {
    Recorder recorder;
    CInterCom facade({0, 1, 0, 0, 0}, nstl::wstring(), nstl::wstring(), recorder.Table(), "");
    // Packs occur at two levels, one inside Progress and two directly under the root, and the
    // counters have different values so that a mix-up shows. The verification time of 9000000000
    // is beyond 32 bits.
    const std::string text =
        "<GetPackInfosOut ApiVersion=\"3\" PlayhallBuild=\"8\" ServerBuild=\"41\" FullPackSet=\"1\" "
        "BuildInfo=\"2.0.1\" LastServerVerified=\"9000000000\">"
        "<Progress ReadyTotal=\"1\" ReadyDone=\"2\" DownloadTotal=\"3\" DownloadDone=\"4\" "
        "AlreadyDownloaded=\"5\" "
        "DownloadRate=\"6\"><Packs ServerBuild=\"41\"><Pack Name=\"p\" ReadyBuild=\"41\"/></Packs></Progress>"
        "<Pack Name=\"base\" ReadyBuild=\"40\" ServerBuild=\"41\" Enabled=\"1\" Priority=\"-1\" "
        "ReadyTotal=\"7\" "
        "ReadyDone=\"8\" DownloadTotal=\"9\" DownloadDone=\"10\"/>"
        "<Pack Name=\"x.hires\" ReadyBuild=\"41\" ServerBuild=\"41\" ReadyTotal=\"7\" DownloadTotal=\"9\" "
        "DownloadDone=\"10\"/>"
        "</GetPackInfosOut>";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    EXPECT_TRUE(Dispatch(facade.GetLink(), recorder.Table(), bytes.data(), bytes.size()));
    // One document leads to two callbacks, and the progress part is reported before the packs.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"progress with packs", "packs"}));
    const GameBuildInfo& info = recorder.lastInfo;
    EXPECT_EQ(info.ApiVersion, 3);
    EXPECT_EQ(info.PlayhallBuild, 8);
    EXPECT_EQ(info.ServerBuild, 41);
    EXPECT_TRUE(info.FullPackSet);
    EXPECT_EQ(info.BuildInfo, "2.0.1");
    EXPECT_EQ(info.LastServerVerified, 9000000000LL);
    ASSERT_EQ(info.Packs.size(), 2u);
    EXPECT_EQ(info.Packs[0].Name, "base");
    EXPECT_TRUE(info.Packs[0].Enabled);
    EXPECT_EQ(info.Packs[0].Priority, -1);
    ASSERT_TRUE(info.Packs[0].Progress);
    EXPECT_EQ(info.Packs[0].Progress->DownloadDone, 10);
    // Without "ReadyDone" there is no progress record, whatever else is there.
    EXPECT_FALSE(info.Packs[1].Progress);
    ASSERT_TRUE(recorder.progressPacks);
    // "p" comes from the list inside Progress; the outer packs, "base" and "x.hires", must not
    // leak into it.
    EXPECT_EQ(recorder.progressPacks->Packs.at(0).Name, "p");
}

TEST(InterComDispatch, SeededRandomDocumentsOnlyReachTheErrorCallbackOrAHandler) {
    Recorder recorder;
    CInterCom facade({0, 1, 0, 0, 0}, nstl::wstring(), nstl::wstring(), recorder.Table(), "");
    std::mt19937 random(77);
    // Pieces of real documents, so that some random texts get past the first character and into
    // the parser and the handlers.
    const std::string pieces[] = {"<",  ">",        "/",      "Pack", "GetPackInfosOut", "SetParams", "=",
                                  "\"", "Progress", "Packs ", " ",    "&amp;",           "1",         "Name"};
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        // Up to 19 pieces are joined. With none, the document is the closing zero alone, which
        // must be reported too.
        for (int n = static_cast<int>(random() % 20); n > 0; --n)
            text += pieces[random() % std::size(pieces)];
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        recorder.calls.clear();
        Dispatch(facade.GetLink(), recorder.Table(), bytes.data(), bytes.size());
        // No document may be swallowed silently: whatever comes in, at least one callback has to
        // run.
        EXPECT_FALSE(recorder.calls.empty()) << text;
    }
}

TEST(ReadClientGameId, TextForms) {
    testing_support::TempDir dir;
    const struct {
        const char* korvel;
        const char* light;
        HelloValues expected;
    } cases[] = {
        {"12.34", nullptr, {12, 34, 0, 0, 0}}, {nullptr, "5.6", {5, 6, 0, 0, 0}},
        {"7.0", "8.9", {8, 9, 0, 0, 0}},       {"42", nullptr, {42, 42, 0, 0, 0}},
        {".5", nullptr, {0, 0, 0, 0, 0}},      {nullptr, nullptr, {0, 0, 0, 0, 0}},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case has a folder of its own, so an ini file written for one cannot be found by the
        // next.
        const std::string folder = "c" + std::to_string(index++) + "/";
        if (c.korvel != nullptr)
            dir.write(folder + "PlayhallKorvel.ini", std::string("[WS]\nGameId=") + c.korvel + "\n");
        if (c.light != nullptr)
            dir.write(folder + "PlayhallLight.ini", std::string("[WS]\nGameId=") + c.light + "\n");
        HelloValues hello{};
        // The program file is never created. Its path only tells ReadClientGameId in which folder
        // to look for the ini files.
        const std::string client = (dir / (folder + "PlayhallKorvel.exe")).string();
        ReadClientGameId(StrProc::ToWide(nstl::string(client.c_str())), hello);
        EXPECT_EQ(hello, c.expected) << folder;
    }
}

} // namespace
