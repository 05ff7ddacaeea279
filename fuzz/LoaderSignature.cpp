// The portal client loader's detached signature, as the loader download reads it from the server after
// the loader's bytes: whatever comes, cut into any chunks, only the publisher's very signature of those
// bytes gives the loader its name and the right to run; anything else leaves neither the loader nor its
// temporary behind and ends in the download's error. The target is the publisher (a key pair of its own,
// made once) and the server; the download is the launcher's own step, driven by hand.
//
// Input: one byte of flags (bit 0: the bytes below change the publisher's signature rather than replace
// it), one byte n (chunks of n + 1 bytes), then the signature's bytes: laid over the publisher's by
// exclusive or (longer: appended, shorter: cut), or taken as they are.
#include "FuzzSupport.h"
#include "basic/StrProc.h"
#include "gamebase/RsaSign.h"
#include "gamebase/TestKeys.h"
#include "launcher/game/SysPZDownload.h"
#include "launcher/step/StepFakes.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SysPZDownload::SysPZDownloadFunctor;
using SysPZDownload::SysPZDownloadView;

const std::string kLoader = "#!/bin/sh\necho the publisher's loader\n";

const gamebase_testing::KeyPair& Keys() {
    static const gamebase_testing::KeyPair keys = gamebase_testing::MakeKeyPair(1024);
    return keys;
}

const std::string& Genuine() {
    static const std::string signature = [] {
        Strong<IRsaSign> signer =
            RsaSign::Create(Keys().privateKey.data(), Keys().privateKey.size(), SignatureScheme::kProgram);
        std::vector<std::uint8_t> bytes;
        FUZZ_CHECK(signer);
        FUZZ_CHECK(
            signer->Sign(reinterpret_cast<const std::uint8_t*>(kLoader.data()), kLoader.size(), bytes));
        return std::string(bytes.begin(), bytes.end());
    }();
    return signature;
}

// A server whose answers the target gives itself.
class ScriptedServer final : public AbstractServer::IAbstractServer {
public:
    bool Start(const nstl::wstring& fileName) override {
        requested = StrProc::ToAnsi(fileName).c_str();
        return true;
    }
    bool Update(std::uint64_t) override { return true; }
    void OnHeaders(const HttpClient::HeaderMap* headers) override { headersEvent.Invoke(headers); }
    bool OnProgress(const char* data, std::size_t length) override {
        return progressEvent.Invoke(data, length);
    }
    void OnData(const char* data, std::size_t length) override { dataEvent.Invoke(data, length); }
    void OnServerError(int code) override { serverErrorEvent.Invoke(code); }
    void OnLogicError(int code) override { logicErrorEvent.Invoke(code); }
    bool Request(const nstl::wstring& fileName) override { return Start(fileName); }

    std::string requested;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    if (size < 2)
        return 0;
    const bool overGenuine = (data[0] & 1) != 0;
    const std::size_t chunk = std::size_t(data[1]) + 1;
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string signature = input;
    bool genuine = false;
    if (overGenuine) {
        for (std::size_t i = 0; i < signature.size() && i < Genuine().size(); ++i)
            signature[i] = static_cast<char>(signature[i] ^ Genuine()[i]);
        genuine = input.size() == Genuine().size() &&
                  std::all_of(input.begin(), input.end(), [](char c) { return c == 0; });
    }

    const fs::path root = fs::path(fuzz_support::ScratchFolder()) / "game";
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path loader = root / "-gup-/NTalvorLoader.exe";
    step_test::ManualTimers timers;
    step_test::RecordingDialog dialog;
    Strong<ScriptedServer> server(new ScriptedServer);
    {
        Strong<SysPZDownloadFunctor> functor = SysPZDownloadFunctor::Create(
            server.Get(), &dialog, StrProc::ToWide(nstl::string((root.string() + "/").c_str())),
            [] { return std::uint64_t{1000}; }, Keys().publicKey);
        FUZZ_CHECK(functor);
        FUZZ_CHECK(functor->Start());
        server->OnData(kLoader.data(), kLoader.size());
        timers.Fire(SysPZDownloadView::kTimerId, 500);
        FUZZ_CHECK_SHOW(server->requested == ".sig", server->requested);
        std::size_t at = 0;
        for (; at + chunk < signature.size(); at += chunk)
            server->OnProgress(signature.data() + at, chunk);
        server->OnData(signature.data() + at, signature.size() - at);
        for (int i = 0; i < 8 && timers.IsScheduled(SysPZDownloadView::kTimerId); ++i)
            timers.Fire(SysPZDownloadView::kTimerId, 500);
    }
    FUZZ_CHECK(!dialog.events.empty());
    const step_test::PageEvent& last = dialog.events.back();
    if (genuine) {
        FUZZ_CHECK_SHOW(last.name == "SysPZDownload.OnComplete", last.name);
        struct stat info {};
        FUZZ_CHECK(::stat(loader.c_str(), &info) == 0 && (info.st_mode & 0777) == 0700);
        return 0;
    }
    FUZZ_CHECK_SHOW(last.name == "SysPZDownload.OnLogicError", last.name);
    FUZZ_CHECK(!fs::exists(loader));
    FUZZ_CHECK(!fs::exists(loader.string() + ".part"));
    return 0;
}
