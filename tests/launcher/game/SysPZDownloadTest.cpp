// The loader download's own logic over a server the test drives: the event queue and its pacing, the
// progress figures, the signature the loader must come with, and what reaches the disk and the page
// when the transfer, a write or the signature goes wrong.

#include "launcher/game/SysPZDownload.h"

#include "basic/StrProc.h"
#include "gamebase/RsaSign.h"
#include "gamebase/TestKeys.h"
#include "launcher/step/StepFakes.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using step_test::ManualTimers;
using step_test::Narrow;
using step_test::PageEvent;
using step_test::RecordingDialog;
using SysPZDownload::SysPZDownloadFunctor;
using SysPZDownload::SysPZDownloadView;
using testing_support::TempDir;

// A server client whose events the test raises itself.
class ScriptedServer final : public AbstractServer::IAbstractServer {
public:
    bool Start(const nstl::wstring& fileName) override {
        requested = fileName;
        return true;
    }
    // Counts each poll, so a test can tell whether the request is still being driven, and lets a
    // test raise events from inside the poll by setting onUpdate. Without a hook the answer is
    // true, so the transfer goes on.
    bool Update(std::uint64_t) override {
        ++polls;
        if (onUpdate)
            return onUpdate();
        return true;
    }
    void OnHeaders(const HttpClient::HeaderMap* headers) override { headersEvent.Invoke(headers); }
    bool OnProgress(const char* data, std::size_t length) override {
        return progressEvent.Invoke(data, length);
    }
    void OnData(const char* data, std::size_t length) override { dataEvent.Invoke(data, length); }
    void OnServerError(int code) override { serverErrorEvent.Invoke(code); }
    void OnLogicError(int code) override { logicErrorEvent.Invoke(code); }
    bool Request(const nstl::wstring& fileName) override { return Start(fileName); }

    // A null length sends headers without Content-Length. The map lives only for this call, so a
    // handler has to take what it needs before it returns.
    void Headers(const char* length) {
        HttpClient::HeaderMap headers;
        if (length != nullptr)
            headers["Content-Length"] = length;
        OnHeaders(&headers);
    }
    // The result is the receiver's own answer: false means the bytes were refused, as after a
    // failed write.
    bool Chunk(const std::string& bytes) { return OnProgress(bytes.data(), bytes.size()); }
    // The final data event with no bytes in it, for a body that has already come through Chunk.
    void End() { OnData("", 0); }

    // Kept as an optional so that a request for an empty name, which the first test expects after
    // Start, still differs from no request at all.
    std::optional<nstl::wstring> requested;
    int polls = 0;
    std::function<bool()> onUpdate;
};

// The publisher's key pair and another one, made once for the whole run.
const gamebase_testing::KeyPair& KeysOf(int which) {
    // Index 0 is the pair whose public half Make hands to the functor; index 1 is the stranger's.
    // No other index is valid.
    static const gamebase_testing::KeyPair keys[] = {gamebase_testing::MakeKeyPair(),
                                                     gamebase_testing::MakeKeyPair()};
    return keys[which];
}

// The detached signature of `bytes` by key pair `which`, as the publisher writes it.
std::string SignatureOf(const std::string& bytes, int which = 0) {
    const std::vector<std::uint8_t>& key = KeysOf(which).privateKey;
    Strong<IRsaSign> signer = RsaSign::Create(key.data(), key.size(), SignatureScheme::kProgram);
    // A key that doesn't load or a signing that fails gives an empty string, which shows up in the
    // good cases as -3 in place of OnComplete.
    std::vector<std::uint8_t> signature;
    if (!signer ||
        !signer->Sign(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), signature))
        return {};
    // Built from iterators because a signature is binary: a zero byte inside it must not end the
    // string.
    return std::string(signature.begin(), signature.end());
}

// Free space as the test says.
class FixedFreeSpace final : public IFreeSpaceSource {
public:
    // Installs itself as the free space source for as long as it lives. The destructor sets the
    // source to null and not to an earlier one, so two of these must not overlap.
    explicit FixedFreeSpace(std::uint64_t bytes) : bytes(bytes) { SetFreeSpaceSource(this); }
    ~FixedFreeSpace() override { SetFreeSpaceSource(nullptr); }
    std::optional<std::uint64_t> FreeBytes(const nstl::string&) override { return bytes; }
    std::uint64_t bytes;
};

// Everything the functor leans on lives here: it gets a bare pointer to dialog and a callback that
// reads clock through the fixture, so it must be gone before the fixture is. The server is taken
// at the moment of Make, so a test that wants a fresh one has to replace it first.
struct DownloadSteps : ::testing::Test {
    DownloadSteps() {
        // The -gup- folder is left out on purpose of this setup: making it is the functor's work,
        // and one test blocks exactly that.
        fs::create_directories(dir / "game/bin");
        root = StrProc::ToWide((dir / "game/").string().c_str());
    }
    Strong<SysPZDownloadFunctor> Make() {
        // Time for the rate comes from clock, which moves only when a test adds to it. The
        // milliseconds given to Tick drive the timer alone and leave the rate untouched.
        Strong<SysPZDownloadFunctor> functor = SysPZDownloadFunctor::Create(
            server.Get(), &dialog, root, [this] { return clock; }, KeysOf(0).publicKey);
        EXPECT_TRUE(functor);
        return functor;
    }
    // Gives back only what this firing added: the count is taken first and the events past it are
    // copied. OnStart, sent by Start itself, therefore never shows up in a tick's result.
    std::vector<PageEvent> Tick(std::uint64_t ms) {
        const std::size_t count = dialog.events.size();
        timers.Fire(SysPZDownloadView::kTimerId, ms);
        return std::vector<PageEvent>(dialog.events.begin() + static_cast<long>(count), dialog.events.end());
    }
    // One download under two names: bytes gather in the .part file, and the plain name appears
    // only after the signature has verified.
    fs::path Loader() const { return dir / "game/-gup-/NTalvorLoader.exe"; }
    fs::path Part() const { return dir / "game/-gup-/NTalvorLoader.exe.part"; }

    TempDir dir;
    nstl::wstring root;
    ManualTimers timers;
    RecordingDialog dialog;
    Strong<ScriptedServer> server{new ScriptedServer};
    std::uint64_t clock = 1000;
};

TEST_F(DownloadSteps, ProgressComesFirstAndTheLoaderTakesItsNameWhenWhole) {
    // Longer than the ten bytes to come, so appending to it or writing over it without truncation
    // would show when the part file is read back.
    dir.write("game/-gup-/NTalvorLoader.exe.part", "left over from an earlier try");
    Strong<SysPZDownloadFunctor> functor = Make();
    ASSERT_TRUE(functor->Start());
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"SysPZDownload.OnStart"}));
    ASSERT_TRUE(server->requested);
    EXPECT_TRUE(server->requested->empty());
    EXPECT_EQ(timers.periods[SysPZDownloadView::kTimerId], 500u);

    // A carriage return left on the header value must not spoil the number: the progress event
    // below still gives a total of 10.
    server->Headers("10\r");
    EXPECT_TRUE(server->Chunk("abcd"));
    clock += 9; // 6 bytes ten milliseconds after the previous chunk
    // Six bytes over ten milliseconds is 0.6, which truncates, so the rate in the progress event
    // below is 0.
    EXPECT_TRUE(server->Chunk("efghij"));
    EXPECT_EQ(TempDir::read(Part()), "abcdefghij");
    EXPECT_FALSE(fs::exists(Loader()));
    server->End();
    // The progress waiting at the head goes first, without waiting for the pace; the same tick asks
    // for the signature. Until it has verified, the bytes have neither the loader's name nor the right
    // to run.
    EXPECT_EQ(Tick(10),
              (std::vector<PageEvent>{{"Downloader.OnProgress", {"0", "10", "10", "0", "0", "0"}}}));
    EXPECT_EQ(Narrow(*server->requested), ".sig");
    EXPECT_FALSE(fs::exists(Loader()));
    EXPECT_EQ(fs::status(Part()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string signature = SignatureOf("abcdefghij");
    server->Headers(std::to_string(signature.size()).c_str());
    server->OnData(signature.data(), signature.size());
    // The pace counts from the progress event: 499 ms later the completion is still held back, and
    // one more millisecond makes the 500 that lets it out.
    EXPECT_TRUE(Tick(499).empty());
    EXPECT_EQ(Tick(1), (std::vector<PageEvent>{{"SysPZDownload.OnComplete", {}}}));
    // The last event also stops the timer; nothing is left to poll or to report.
    EXPECT_FALSE(timers.IsScheduled(SysPZDownloadView::kTimerId));

    EXPECT_EQ(TempDir::read(Loader()), "abcdefghij");
    EXPECT_FALSE(fs::exists(Part()));
    struct stat info {};
    ASSERT_EQ(::stat(Loader().c_str(), &info), 0);
    // All nine permission bits are compared: the owner may now run the file, and group and others
    // have no access at all.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    nstl::wstring path;
    EXPECT_TRUE(functor->GetPath(path));
    EXPECT_EQ(fs::path(StrProc::ToAnsi(path).c_str()), Loader());
}

TEST_F(DownloadSteps, ABodyThatCameWithItsHeadersIsWrittenAtTheEnd) {
    Strong<SysPZDownloadFunctor> functor = Make();
    ASSERT_TRUE(functor->Start());
    server->Headers("6");
    server->OnData("abcdef", 6);
    // No chunk came, so no progress is queued. This tick reports nothing and only moves on from
    // the body to the signature request.
    EXPECT_TRUE(Tick(500).empty());
    const std::string signature = SignatureOf("abcdef");
    // Sent without headers: a signature needs no announced length to be accepted.
    server->OnData(signature.data(), signature.size());
    EXPECT_EQ(Tick(500), (std::vector<PageEvent>{{"SysPZDownload.OnComplete", {}}}));
    EXPECT_EQ(TempDir::read(Loader()), "abcdef");
}

// A loader runs only when the publisher signed these very bytes: any other answer to the signature's
// request removes what was written, never gives it the loader's name or the right to run, and ends
// the download with the error event.
TEST_F(DownloadSteps, OnlyALoaderThePublisherSignedIsKept) {
    const std::string loader = "#!/bin/sh\necho the publisher's loader\n";
    const struct {
        const char* title;
        std::function<void(ScriptedServer&)> answer;
        PageEvent expected;
    } cases[] = {
        {"unsigned", [](ScriptedServer& s) { s.OnLogicError(-4); }, {"SysPZDownload.OnLogicError", {"-4"}}},
        {"signed by another key",
         [&](ScriptedServer& s) {
             // A well-formed signature over the right bytes, wrong only in the key that made it.
             const std::string other = SignatureOf(loader, 1);
             s.OnData(other.data(), other.size());
         },
         {"SysPZDownload.OnLogicError", {"-3"}}},
        {"signature over other bytes",
         [&](ScriptedServer& s) {
             // The right key, but the signed text has one more space at its end, so a single byte
             // of difference is enough for a refusal.
             const std::string other = SignatureOf(loader + " ");
             s.OnData(other.data(), other.size());
         },
         {"SysPZDownload.OnLogicError", {"-3"}}},
        {"signature spoiled",
         [&](ScriptedServer& s) {
             std::string spoiled = SignatureOf(loader);
             // One flipped bit leaves the length as it was, so only the verification itself can
             // catch it.
             spoiled[7] ^= 1;
             s.OnData(spoiled.data(), spoiled.size());
         },
         {"SysPZDownload.OnLogicError", {"-3"}}},
        {"empty signature", [](ScriptedServer& s) { s.End(); }, {"SysPZDownload.OnLogicError", {"-3"}}},
        {"endless signature",
         [&](ScriptedServer& s) {
             const std::string good = SignatureOf(loader);
             // The first copy alone would verify. With eight more behind it the answer must be
             // refused as a whole, not accepted for its beginning.
             for (int i = 0; i < 9; ++i)
                 s.Chunk(good);
             s.End();
         },
         {"SysPZDownload.OnLogicError", {"-3"}}},
        {"signature cut off",
         [](ScriptedServer& s) { s.OnServerError(3); },
         {"SysPZDownload.OnServerError", {"3"}}},
        {"good",
         [&](ScriptedServer& s) {
             const std::string good = SignatureOf(loader);
             // The first 50 bytes come as progress and the rest with the final event; the two
             // parts have to be joined before verifying.
             s.Chunk(good.substr(0, 50));
             s.OnData(good.data() + 50, good.size() - 50);
         },
         {"SysPZDownload.OnComplete", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case starts clean: a new server before Make takes it, no earlier events, and no
        // folder, since a loader kept by another case would upset the checks for its absence.
        server = Strong<ScriptedServer>(new ScriptedServer);
        dialog.events.clear();
        fs::remove_all(dir / "game/-gup-");
        Strong<SysPZDownloadFunctor> functor = Make();
        ASSERT_TRUE(functor->Start());
        server->Headers(std::to_string(loader.size()).c_str());
        server->OnData(loader.data(), loader.size());
        EXPECT_TRUE(Tick(500).empty());
        ASSERT_TRUE(server->requested);
        EXPECT_EQ(Narrow(*server->requested), ".sig");
        c.answer(*server);
        EXPECT_EQ(Tick(500), std::vector<PageEvent>{c.expected});
        // An ending is reported once, whichever way the download went.
        EXPECT_TRUE(Tick(500).empty());
        EXPECT_FALSE(timers.IsScheduled(SysPZDownloadView::kTimerId));
        EXPECT_FALSE(fs::exists(Part()));
        nstl::wstring path;
        if (c.expected.name == "SysPZDownload.OnComplete") {
            EXPECT_EQ(TempDir::read(Loader()), loader);
            EXPECT_EQ(fs::status(Loader()).permissions() & fs::perms::all, fs::perms::owner_all);
            EXPECT_TRUE(functor->GetPath(path));
        } else {
            EXPECT_FALSE(fs::exists(Loader()));
            EXPECT_FALSE(functor->GetPath(path));
        }
    }
}

TEST_F(DownloadSteps, RateAndTotalOfTheProgress) {
    // The rate is the last chunk over the clock's move plus one: 1000 / (9 + 1) = 100, 1000 / (0 +
    // 1) = 1000, 1000 / (1 + 1) = 500. The added one keeps two chunks in the same millisecond from
    // dividing by zero. A missing length and an unreadable one both fall back to 4194304.
    const struct {
        const char* length;
        std::uint64_t gapMs;
        std::string total;
        std::string rate;
    } cases[] = {
        {"2000", 9, "2000", "100"},      // 1000 bytes over ten milliseconds
        {nullptr, 0, "4194304", "1000"}, // two chunks in one millisecond; no length: 4 MiB
        {"junk", 1, "4194304", "500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total + " " + c.rate);
        server = Strong<ScriptedServer>(new ScriptedServer);
        dialog.events.clear();
        Strong<SysPZDownloadFunctor> functor = Make();
        ASSERT_TRUE(functor->Start());
        server->Headers(c.length);
        EXPECT_TRUE(server->Chunk(std::string(1000, 'a')));
        clock += c.gapMs;
        EXPECT_TRUE(server->Chunk(std::string(1000, 'b')));
        // Two chunks before the tick leave a single progress event with the latest figures: 2000
        // bytes received in all, but a rate from the second chunk alone.
        EXPECT_EQ(Tick(500), (std::vector<PageEvent>{
                                 {"Downloader.OnProgress", {"0", "2000", c.total, c.rate, "0", "0"}}}));
        // Letting go of the functor in the middle of a download must remove the part file too.
        functor = nullptr;
        EXPECT_FALSE(fs::exists(Part()));
        EXPECT_FALSE(fs::exists(Loader()));
    }
}

TEST_F(DownloadSteps, ABodyShortOfItsLengthIsAnErrorAndLeavesNoLoader) {
    Strong<SysPZDownloadFunctor> functor = Make();
    ASSERT_TRUE(functor->Start());
    // Ten bytes are promised and five come. The end event alone doesn't make the body whole, and
    // the shortfall is reported as server error 3.
    server->Headers("10");
    EXPECT_TRUE(server->Chunk("abcde"));
    server->End();
    EXPECT_EQ(Tick(500).size(), 1u); // the progress
    EXPECT_EQ(Tick(500), (std::vector<PageEvent>{{"SysPZDownload.OnServerError", {"3"}}}));
    EXPECT_FALSE(fs::exists(Loader()));
    EXPECT_FALSE(fs::exists(Part()));
    // Starts with text in it to show that a refused GetPath also empties its output, so a caller
    // can't go on with an old path.
    nstl::wstring path = u"stale";
    EXPECT_FALSE(functor->GetPath(path));
    EXPECT_TRUE(path.empty());
}

TEST_F(DownloadSteps, TransferErrorsReachThePageWithTheirCodes) {
    const struct {
        bool server;
        int code;
        PageEvent expected;
    } cases[] = {
        {true, 9, {"SysPZDownload.OnServerError", {"9"}}},
        {false, -4, {"SysPZDownload.OnLogicError", {"-4"}}},
    };
    for (const auto& c : cases) {
        server = Strong<ScriptedServer>(new ScriptedServer);
        dialog.events.clear();
        Strong<SysPZDownloadFunctor> functor = Make();
        ASSERT_TRUE(functor->Start());
        // Puts a progress event in the queue and bytes on the disk, so the error has something to
        // wait behind and something to remove.
        EXPECT_TRUE(server->Chunk("abc"));
        if (c.server)
            server->OnServerError(c.code);
        else
            server->OnLogicError(c.code);
        EXPECT_EQ(Tick(500).size(), 1u);
        EXPECT_EQ(Tick(500), std::vector<PageEvent>{c.expected});
        EXPECT_FALSE(fs::exists(Part()));
        EXPECT_FALSE(fs::exists(Loader()));
        EXPECT_TRUE(Tick(500).empty());
    }
}

TEST_F(DownloadSteps, AClientThatGivesUpStillHasItsErrorReported) {
    Strong<SysPZDownloadFunctor> functor = Make();
    ASSERT_TRUE(functor->Start());
    EXPECT_TRUE(server->Chunk("abc"));
    // The request ends on silence inside the poll: the error is queued behind the progress.
    server->onUpdate = [this] {
        server->onUpdate = nullptr;
        server->OnServerError(9);
        return false;
    };
    EXPECT_EQ(Tick(500).size(), 1u);
    // Once the poll has returned false the server is not polled again, yet the timer runs on until
    // the queued error has gone out. The count staying the same over the next tick shows both.
    const int polls = server->polls;
    EXPECT_EQ(Tick(500), (std::vector<PageEvent>{{"SysPZDownload.OnServerError", {"9"}}}));
    EXPECT_EQ(server->polls, polls);
    EXPECT_FALSE(timers.IsScheduled(SysPZDownloadView::kTimerId));
}

TEST_F(DownloadSteps, AFolderThatCannotBeMadeIsRefusedAtTheFirstTick) {
    // A plain file under the folder's name makes creating the folder fail.
    dir.write("game/-gup-", "a file where the folder belongs");
    Strong<SysPZDownloadFunctor> functor = Make();
    ASSERT_TRUE(functor->Start());
    // Start has succeeded all the same; the trouble first shows as a refused chunk. That chunk
    // adds no progress, and the end after it adds no completion, so one event is all the page
    // gets.
    EXPECT_FALSE(server->Chunk("abc"));
    server->End();
    EXPECT_EQ(Tick(500), (std::vector<PageEvent>{{"Launcher.OnAccessRightsError", {}}}));
    EXPECT_TRUE(Tick(500).empty());
    nstl::wstring path;
    EXPECT_FALSE(functor->GetPath(path));
}

// A write that fails: a full disk when 4 MiB or less is left, a refusal otherwise. Nothing more is
// written, the completion that follows is not reported and no loader is left.
TEST_F(DownloadSteps, AFailedWriteEndsTheDownloadByTheSpaceLeft) {
    // The two sides of the limit: exactly 4194304 bytes free still counts as a full disk, one byte
    // more makes the same failed write a matter of access rights.
    const struct {
        std::uint64_t free;
        const char* event;
    } cases[] = {
        {4194304, "Launcher.OnDiskSpaceError"},
        {4194305, "Launcher.OnAccessRightsError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        FixedFreeSpace space(c.free);
        // Starts at -1 so that a body that never delivered its result can't pass for success.
        // Inside, each step has its own return code, from 10 to 16, which names the one that
        // failed.
        int result = -1;
        ASSERT_TRUE(io_testing::RunWithFileSizeLimit(
            64,
            [&] {
                server = Strong<ScriptedServer>(new ScriptedServer);
                dialog.events.clear();
                Strong<SysPZDownloadFunctor> functor = Make();
                if (!functor || !functor->Start())
                    return 10;
                // With files limited to 64 bytes the first 60 fit; the next 60 would make 120, so
                // that write fails.
                if (!server->Chunk(std::string(60, 'a')))
                    return 11;
                if (server->Chunk(std::string(60, 'b')))
                    return 12;
                if (server->Chunk("c")) // refused from now on
                    return 13;
                server->End();
                // The accepted chunk had a progress event waiting, yet the failure is the only
                // event here: a failed write overtakes the progress, where a transfer error waits
                // behind it.
                const std::vector<PageEvent> first = Tick(500);
                if (first.size() != 1 || first[0].name != c.event)
                    return 14;
                if (!Tick(500).empty())
                    return 15;
                if (fs::exists(Loader()) || fs::exists(Part()))
                    return 16;
                return 0;
            },
            &result));
        EXPECT_EQ(result, 0);
    }
}

} // namespace
