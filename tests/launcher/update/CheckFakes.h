#pragma once

// Stand-ins for the check tests: a version model built in the test (records of the current layout
// with digests computed by OpenSSL, or a walk the test scripts), the launcher's parameters pointing at
// a game folder of the test, and the files of that folder.

#include "basic/GlobalVar.h"
#include "gamebase/GameFolder.h"
#include "gamebase/IGameVersion.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepFakes.h"
#include "launcher/update/check/CheckFlags.h"
#include "launcher/update/check/ReadOnlyAttribute.h"
#include "platform/WorkerThread.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <openssl/evp.h>
#include <string>

namespace check_test {

inline std::string Md5(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// The quick digest of a file that is not a zip: the whole file up to 32 KiB, else its first and last
// 16 KiB.
inline std::string QuickDigest(const std::string& data) {
    if (data.size() <= 0x8000)
        return Md5(data);
    return Md5(data.substr(0, 0x4000) + data.substr(data.size() - 0x4000));
}

// A version model made in the test. CheckFiles runs `walk` when one is set, else answers `answer`.
class FakeGameVersion final : public Game::IGameVersion {
public:
    using Walk = std::function<int(nstl::string& failedPath, bool progressive, std::stop_token stop)>;

    ~FakeGameVersion() override {
        if (destroyed)
            destroyed->set_value();
    }

    const nstl::wstring& GetVersion() const override { return version; }
    const nstl::vector<Strong<Game::GameFolder>>& GetFolders() const override {
        if (onFolders)
            onFolders();
        return folders;
    }
    int GetContentCount() const override { return count; }
    void SetMask(int) override {}
    int CheckFiles(nstl::string& failedPath, bool progressive, std::stop_token stop) override {
        ++walks;
        lastProgressive = progressive;
        return walk ? walk(failedPath, progressive, stop) : answer;
    }
    const nstl::string& GetRoot() const override { return root; }

    Game::GameFolder& AddFolder(const std::string& name) {
        Strong<Game::GameFolder> folder(new Game::GameFolder);
        folder->name = name.c_str();
        folders.push_back(folder);
        return *folder;
    }
    // A layout-5 record for `content` (the file's bytes as the version file saw them).
    Game::Content5& AddRecord(Game::GameFolder& folder, const std::string& name, const std::string& content,
                              std::uint8_t flags = 0) {
        Strong<Game::Content5> record(new Game::Content5);
        record->name = name.c_str();
        record->size = static_cast<std::uint32_t>(content.size());
        record->SetFlags(flags);
        std::memcpy(record->fullDigest, Md5(content).data(), 16);
        std::memcpy(record->quickDigest, QuickDigest(content).data(), 16);
        folder.contents.push_back(Strong<Game::GameFolder::Content>(record.Get()));
        ++count;
        return *record;
    }

    nstl::wstring version{u"1.2.3"};
    nstl::vector<Strong<Game::GameFolder>> folders;
    nstl::string root{"../"};
    int count = 0;
    int answer = Game::kCheckMatch;
    Walk walk;
    // Runs at every look at the folder list.
    std::function<void()> onFolders;
    std::atomic<int> walks{0};
    std::atomic<bool> lastProgressive{false};
    // Set when the model goes: tells a test that a thread holding it has ended.
    std::shared_ptr<std::promise<void>> destroyed;
};

// Starts a step as the main state does: the start runs once and is then let go, so that only the state
// holds the step's functor.
inline bool Begin(NewStep& step) {
    const bool started = step.start();
    step.start = nullptr;
    return started;
}

inline Strong<Game::IGameVersion>& LoadedModel() {
    static Strong<Game::IGameVersion> model;
    return model;
}

inline Strong<Game::IGameVersion> LoadModel(int, const nstl::wstring&, const nstl::wstring&) {
    return LoadedModel();
}

// The launcher's parameters over a game folder of the test (root with a trailing '/'), the model the
// version-file loader gives, the process-wide flags back to their start values, and short stop waits.
struct CheckEnvironment {
    CheckEnvironment() {
        std::filesystem::create_directories(dir / "bin");
        params = new AppParams;
        params->rootPath = StrProc::ToWide((dir.path().string() + "/").c_str());
        SetAppParams(params);
        SetGameVersionLoader(&LoadModel);
        ResetFlags();
    }
    ~CheckEnvironment() {
        LoadedModel() = nullptr;
        SetGameVersionLoader(nullptr);
        SetAppParams(nullptr);
        SetReadOnlyClearing({});
        CheckThreadStopWait() = platform::WorkerThread::kDefaultStopWait;
        ResetFlags();
    }
    static void ResetFlags() {
        CheckAttributesStopFlag() = false;
        FullCheckStopFlag() = false;
        MinimumCheckMode() = true;
        ProgressiveDownloadMode() = false;
    }

    // A file of the game folder (disk path with '/') and its record (stored folder and name): the disk
    // holds `onDisk`, the record describes `recorded`.
    void Install(FakeGameVersion& model, Game::GameFolder& folder, const std::string& diskPath,
                 const std::string& recordName, const std::string& recorded, std::uint8_t flags = 0) {
        InstallDamaged(model, folder, diskPath, recordName, recorded, recorded, flags);
    }
    void InstallDamaged(FakeGameVersion& model, Game::GameFolder& folder, const std::string& diskPath,
                        const std::string& recordName, const std::string& recorded, const std::string& onDisk,
                        std::uint8_t flags = 0) {
        dir.write(diskPath, onDisk);
        model.AddRecord(folder, recordName, recorded, flags);
    }

    // The model the launcher loads from now on.
    Strong<FakeGameVersion> UseModel() {
        Strong<FakeGameVersion> model(new FakeGameVersion);
        model->root = StrProc::ToAnsi(params->rootPath);
        LoadedModel() = model.Get();
        params->ResetGameVersion();
        return model;
    }

    testing_support::TempDir dir;
    Strong<AppParams> params;
    Global::Bool confirmed{"full_version_confirmed"};
};

} // namespace check_test
