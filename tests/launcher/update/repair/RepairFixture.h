#pragma once

// An installation with damaged files and the rip download's fresh copies of them, for the repair's
// tests: "game/" in a temporary folder is the root, "game/Patches/Rip/" the patch's folder. The free
// space the repair sees is set by the test (plenty unless told otherwise).

#include "basic/StrProc.h"
#include "io/FileTree.h"
#include "launcher/transfer/DiskSpaceChecker.h"
#include "launcher/update/check/SignedFiles.h"
#include "launcher/update/repair/RepairThread.h"
#include "launcher/update/repair/RipPatch.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace repair_test {

using testing_support::TempDir;

inline nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(nstl::string(text.c_str()));
}

inline std::string Narrow(const nstl::wstring& text) {
    return StrProc::ToAnsi(text).c_str();
}

// The record a signed version file keeps for a file of these bytes.
inline SignedFile RecordOf(const std::string& bytes) {
    MD5Context md5;
    MD5Init(md5);
    MD5Update(md5, bytes.data(), bytes.size());
    MD5Final(md5);
    SignedFile file;
    file.size = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(file.digest, md5.digest, sizeof(file.digest));
    return file;
}

// Another program keeping the file locked (the probe of tests/standins) until it is stopped.
inline testing_support::StandIn HoldLock(const std::filesystem::path& file) {
    testing_support::StandIn holder =
        testing_support::StandIn::Start(PROCESS_PROBE, {"hold-lock", file.string()}, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!NFile::IsLockedForWriting(file.string().c_str()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(NFile::IsLockedForWriting(file.string().c_str())) << "the probe holds " << file;
    return holder;
}

class FixedFreeSpace final : public IFreeSpaceSource {
public:
    FixedFreeSpace() { SetFreeSpaceSource(this); }
    ~FixedFreeSpace() override { SetFreeSpaceSource(nullptr); }
    std::optional<std::uint64_t> FreeBytes(const nstl::string&) override {
        std::lock_guard guard(lock);
        return free;
    }
    void Set(std::optional<std::uint64_t> bytes) {
        std::lock_guard guard(lock);
        free = bytes;
    }

private:
    std::mutex lock;
    std::optional<std::uint64_t> free = std::uint64_t{1} << 40;
};

// Records what the walk reports. Questions are answered by `ask` when set, else from `answers` in turn
// (give up when they run out).
class FakeRepairer final : public IRepairer {
public:
    explicit FakeRepairer(nstl::wstring root) : root(std::move(root)) {}

    nstl::wstring GetRoot() override { return root; }
    void OnProgress(int percent) override {
        if (onProgress)
            onProgress(percent);
        std::lock_guard guard(lock);
        progress.push_back(percent);
    }
    void OnSuccess() override {
        std::lock_guard guard(lock);
        outcome = "success";
    }
    void OnFail(int code, const nstl::wstring& file) override {
        std::lock_guard guard(lock);
        outcome = "fail " + std::to_string(code);
        unwritable = Narrow(file);
    }
    int AskLockedFile(const nstl::wstring& source, const nstl::wstring& target) override {
        {
            std::lock_guard guard(lock);
            questions.emplace_back(Narrow(source), Narrow(target));
        }
        if (ask)
            return ask(Narrow(source), Narrow(target));
        std::lock_guard guard(lock);
        if (answers.empty())
            return 0;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    // Read under the lock: a walk left running may still report.
    std::string Outcome() {
        std::lock_guard guard(lock);
        return outcome;
    }

    const nstl::wstring root;
    std::mutex lock;
    std::vector<int> progress;
    std::string outcome;
    std::string unwritable;
    std::vector<std::pair<std::string, std::string>> questions;
    std::vector<int> answers;
    std::function<int(const std::string&, const std::string&)> ask;
    std::function<void(int)> onProgress;
};

struct RepairFixture : ::testing::Test {
    RepairFixture() { Reset(); }

    // A fresh installation: nothing damaged yet.
    void Reset() {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::create_directories(dir / "game/Patches");
        rip = new Rip;
        patch = nullptr;
        signedFiles = SignedFiles();
        recorded.clear();
        space.Set(std::uint64_t{1} << 40);
    }

    // A damaged file: the list names it with its fresh size and the checker's code, and the signed
    // version file records `fresh`; the download holds `downloaded` (by default `fresh`, nothing when
    // empty); the installation holds `installed`, or nothing.
    void AddDamaged(const std::string& name, const std::string& fresh, std::optional<std::string> installed,
                    int code = 4, std::optional<std::string> downloaded = std::nullopt) {
        rip->files.push_back(FileCheckEntry{Wide(name), static_cast<std::uint32_t>(fresh.size()), code});
        signedFiles.Add(Wide(name), RecordOf(fresh));
        recorded.emplace_back(name, fresh);
        const std::string bytes = downloaded.value_or(fresh);
        std::string disk = name;
        for (char& c : disk)
            c = c == '\\' ? '/' : c;
        if (!bytes.empty())
            dir.write("game/Patches/Rip/" + disk, bytes);
        if (installed)
            dir.write("game/" + disk, *installed);
    }

    void MakePatch() { patch = RipPatch::Make(rip, Wide(patches), u"Rip"); }

    std::string Installed(const std::string& relative) const {
        return TempDir::read(dir / "game" / relative);
    }

    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const FileCheckEntry& entry : rip->files)
            codes.push_back(entry.code);
        return codes;
    }

    TempDir dir;
    const std::string root = (dir / "game").string() + "/";
    const std::string patches = root + "Patches/";
    FixedFreeSpace space;
    Strong<Rip> rip;
    Strong<RipPatch> patch;
    // What the installed version file records for the damaged files.
    SignedFiles signedFiles;
    // The same as names and bytes, for a version model of the test.
    std::vector<std::pair<std::string, std::string>> recorded;
};

} // namespace repair_test
