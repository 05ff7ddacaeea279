// The shared download views on a recording dialog, and the HTTP step base's hold on its server and
// timer.

#include "launcher/transfer/DownloadViews.h"

#include "launcher/step/StepFakes.h"
#include "launcher/transfer/HttpHandlerFunctorBase.h"
#include "launcher/transfer/ServerClients.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using step_test::ManualTimers;
using step_test::PageEvent;
using step_test::RecordingDialog;

// The overridden hooks are empty, so the dialog records just what the base sends. OnProgressValues
// keeps the raw numbers for comparison with the texts sent to the page.
class TestView final : public TorrentsBased::TorrentBasedDownloadViewBase {
public:
    explicit TestView(IMainDialog* dialog) : TorrentBasedDownloadViewBase(dialog, u"Test") {}
    void OnStart() override {}
    void OnComplete() override {}
    void OnTorrentError() override {}
    void OnProgressValues(const TransferStatus& status, std::uint64_t total) override {
        values.push_back({status.done, total});
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> values;
};

PeerRecord Peer(int index, int downloadRate) {
    PeerRecord peer;
    const std::string address = "127.0.0." + std::to_string(index) + " : " + std::to_string(6881 + index);
    // The address is plain ASCII, so widening it char by char gives correct UTF-16.
    for (char c : address)
        peer.address.push_back(static_cast<char16_t>(c));
    peer.downloadRate = downloadRate;
    peer.uploadRate = index;
    peer.downloaded = 4'294'967'295u - static_cast<std::uint32_t>(index);
    peer.uploaded = static_cast<std::uint32_t>(index) * 1000;
    return peer;
}

TEST(DownloadViewsTest, ProgressPastFourGibibytesIsSentInFullDecimal) {
    RecordingDialog dialog;
    Strong<TestView> view(new TestView(&dialog));
    TransferStatus status;
    status.percent = 83;
    status.peers = 7;
    // The figures probe the number formatting: five billion needs more than 32 bits, four billion
    // fits 32 bits only when unsigned, and -1 must keep its sign.
    status.done = 5'000'000'000ull;
    status.downloadRate = -1;
    status.uploaded = 4'000'000'000u;
    status.uploadRate = 9'000'000'000ll;
    view->ReportProgress(status, 6'000'000'000ull);
    ASSERT_EQ(dialog.events.size(), 1u);
    // The texts are percent, done, total, download rate, upload rate and uploaded, in that order.
    // The upload rate comes before the uploaded amount, and the peer count of 7 is not sent.
    EXPECT_EQ(dialog.events[0],
              (PageEvent{"Downloader.OnProgress",
                         {"83", "5000000000", "6000000000", "-1", "9000000000", "4000000000"}}));
    // The same call also hands the unformatted numbers to OnProgressValues, once.
    ASSERT_EQ(view->values.size(), 1u);
    EXPECT_EQ(view->values[0], (std::pair<std::uint64_t, std::uint64_t>{5'000'000'000ull, 6'000'000'000ull}));
}

TEST(DownloadViewsTest, PeersInfoShowsTheFirstTwentyPeersWithFiveTextsEach) {
    RecordingDialog dialog;
    Strong<TestView> view(new TestView(&dialog));
    PeerRecords peers;
    for (int i = 0; i < 25; ++i)
        peers.push_back(Peer(i, 1000 - i));
    view->OnPeersInfo(peers);
    // An empty list still produces an event, one without data.
    view->OnPeersInfo(PeerRecords());
    ASSERT_EQ(dialog.events.size(), 2u);
    const PageEvent& info = dialog.events[0];
    EXPECT_EQ(info.name, "Downloader.OnPeersInfo");
    // 25 peers went in and 20 are shown with 5 texts each, so 100 texts; the last five belong to
    // index 19.
    ASSERT_EQ(info.data.size(), 100u);
    // Each peer's texts are address, downloaded, download rate, uploaded and upload rate.
    EXPECT_EQ(std::vector<std::string>(info.data.begin(), info.data.begin() + 5),
              (std::vector<std::string>{"127.0.0.0 : 6881", "4294967295", "1000", "0", "0"}));
    EXPECT_EQ(std::vector<std::string>(info.data.end() - 5, info.data.end()),
              (std::vector<std::string>{"127.0.0.19 : 6900", "4294967276", "981", "19000", "19"}));
    EXPECT_EQ(dialog.events[1], (PageEvent{"Downloader.OnPeersInfo", {}}));
}

TEST(DownloadViewsTest, PeersAreSortedFastestFirstKeepingTiesInOrder) {
    PeerRecords peers;
    // The two rates of 300, at indices 1 and 3, must keep that order. Then come 50 (5), 10 (0), 0
    // (2) and -1 (4), so a negative rate sorts below zero.
    const int rates[] = {10, 300, 0, 300, -1, 50};
    for (int i = 0; i < 6; ++i)
        peers.push_back(Peer(i, rates[i]));
    SortPeersFastestFirst(peers);
    std::vector<int> order;
    for (const PeerRecord& peer : peers)
        order.push_back(peer.uploadRate); // the original index
    EXPECT_EQ(order, (std::vector<int>{1, 3, 5, 0, 2, 4}));
}

TEST(DownloadViewsTest, EventsWithoutDataAndTheDialogFlag) {
    using Operation = void (TorrentsBased::TorrentBasedDownloadViewBase::*)();
    // Pairs each parameterless operation with the event name it must send, so one loop can check
    // them all.
    const std::pair<Operation, std::string> cases[] = {
        {&TorrentsBased::TorrentBasedDownloadViewBase::OnUncorrectableError,
         "Downloader.OnUncorrectableError"},
        {&TorrentsBased::TorrentBasedDownloadViewBase::OnDiskSpaceError, "Launcher.OnDiskSpaceError"},
        {&TorrentsBased::TorrentBasedDownloadViewBase::OnAccessRightsError, "Launcher.OnAccessRightsError"},
        {&TorrentsBased::TorrentBasedDownloadViewBase::OnChecking, "Downloader.OnChecking"},
        {&TorrentsBased::TorrentBasedDownloadViewBase::OnConnecting, "Downloader.OnConnecting"},
        {&TorrentsBased::TorrentBasedDownloadViewBase::OnPeersLost, "Downloader.OnPeersLost"},
    };
    RecordingDialog dialog;
    Strong<TestView> view(new TestView(&dialog));
    for (const auto& [operation, name] : cases) {
        // Cleared for each case, so the comparison also fails if an operation sends more than one
        // event.
        dialog.events.clear();
        (view.Get()->*operation)();
        EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{name, {}}}));
    }
    dialog.events.clear();
    // These three calls must send nothing to the page.
    view->OnAbort();
    view->OnTick(2000);
    view->OnReserved();
    EXPECT_TRUE(dialog.events.empty());
    EXPECT_EQ(view->GetDialog(), &dialog);
    view->SetDialogFlag(true);
    EXPECT_TRUE(dialog.exitTerminates);
    view->SetDialogFlag(false);
    EXPECT_FALSE(dialog.exitTerminates);
}

class TestFunctor final : public HttpHandler::HttpHandlerFunctorBase {
public:
    // Subscribe() links the base's handlers, while the headers handler is connected separately and
    // so is not undone by Stop(). The parameter hides the member of the same name, hence
    // this->server.
    TestFunctor(AbstractServer::IAbstractServer* server, ITimer* timer) : HttpHandlerFunctorBase(server) {
        Subscribe();
        this->server->headersEvent.Connect<&TestFunctor::OnHeaders>(this);
        AttachTimer(timer);
    }
    void Tick(std::uint64_t) override { calls.push_back("tick"); }
    bool OnData(const char*, std::size_t) override {
        calls.push_back("data");
        return true;
    }
    void OnServerError(int code) override { calls.push_back("server " + std::to_string(code)); }
    void OnLogicError(int code) override { calls.push_back("logic " + std::to_string(code)); }
    void OnHeaders(const HttpClient::HeaderMap*) { calls.push_back("headers"); }
    bool HasServer() const { return static_cast<bool>(server); }
    using HttpHandlerFunctorBase::HasTimer;

    std::vector<std::string> calls;
};

TEST(HttpHandlerFunctorBaseTest, StopLetsTheTimerGoFirstAndLeavesTheHeadersSubscription) {
    ManualTimers timers;
    RecordingDialog dialog;
    ServerConfig config;
    config.host = "127.0.0.1";
    // The test's own reference keeps the server alive after the functor drops it, so its events
    // can still be raised by hand.
    Strong<AbstractServer::IAbstractServer> server =
        GOverrideServer::HttpGlobalOverrideClient::Create(config);
    Strong<Timer> timer = Timer::Create(4321, &dialog);
    Strong<TestFunctor> functor(new TestFunctor(server.Get(), timer.Get()));
    ASSERT_TRUE(timer->Start(10));
    timers.Fire(4321, 10);
    server->dataEvent.Invoke("x", 1);
    server->serverErrorEvent.Invoke(3);
    server->logicErrorEvent.Invoke(-4);
    EXPECT_TRUE(server->progressEvent.Invoke("x", 1)); // consumed by default
    // The progress event is missing from the list because TestFunctor does not override its
    // handler.
    EXPECT_EQ(functor->calls, (std::vector<std::string>{"tick", "data", "server 3", "logic -4"}));

    functor->calls.clear();
    // Releases both the timer and the server and ends the data, error and progress subscriptions.
    // The same events are raised again below to show that the headers handler alone still runs.
    functor->Stop();
    EXPECT_TRUE(timer->IsStopped());
    EXPECT_FALSE(functor->HasTimer());
    EXPECT_FALSE(functor->HasServer());
    timers.Fire(4321, 10);
    server->dataEvent.Invoke("x", 1);
    server->serverErrorEvent.Invoke(3);
    server->logicErrorEvent.Invoke(-4);
    // With the functor unsubscribed nobody consumes the data, so the answer turns from true to
    // false.
    EXPECT_FALSE(server->progressEvent.Invoke("x", 1));
    // Null will do here, since OnHeaders never looks at its argument.
    server->headersEvent.Invoke(nullptr);
    EXPECT_EQ(functor->calls, (std::vector<std::string>{"headers"}));

    // Once the functor is gone its headers entry is skipped.
    functor = nullptr;
    // This call must not reach the destroyed functor, and after it no entry may be left in the
    // list.
    server->headersEvent.Invoke(nullptr);
    EXPECT_TRUE(server->headersEvent.empty());
}

} // namespace
