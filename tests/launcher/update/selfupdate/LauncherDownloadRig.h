#pragma once

// Shared by the tests of the launcher's own download: a dialog that notes the thread of every page
// event, a step timer driven by hand at the pace of the real clock, and a folder of the test's own to
// run in (the torrent log goes to "../Personal/Logs" of the current folder).

#include "basic/StrProc.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/StepFakes.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace step_test {

// Page events in failure messages as their name and data.
inline void PrintTo(const PageEvent& event, std::ostream* out) {
    *out << event.name;
    for (const std::string& text : event.data)
        *out << " \"" << text << "\"";
}

} // namespace step_test

namespace launcher_download_test {

class ThreadDialog final : public IMainDialog {
public:
    bool CallMessageProc(const nstl::wstring& event, const nstl::vector<nstl::wstring>& strings) override {
        threads.push_back(std::this_thread::get_id());
        return page.CallMessageProc(event, strings);
    }
    void EndDialog(int result) override { page.EndDialog(result); }
    void EndWithCommand(const nstl::wstring& line) override { page.EndWithCommand(line); }
    void Minimize() override { page.Minimize(); }
    void SetTitle(const nstl::wstring& text) override { page.SetTitle(text); }
    void SetDialogFlag(bool flag) override { page.SetDialogFlag(flag); }

    std::vector<std::string> Names() const { return page.Names(); }
    bool Saw(const std::string& name) const {
        const std::vector<std::string> names = Names();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    bool AllOnThisThread() const {
        return std::all_of(threads.begin(), threads.end(),
                           [](const std::thread::id& id) { return id == std::this_thread::get_id(); });
    }

    step_test::RecordingDialog page;
    std::vector<std::thread::id> threads;
};

// Fires the step's timer with the real time that passed since the last firing until `done` answers true;
// false when it has not within the bound or the step let its timer go before. A real server or engine answers
// in real time: a clock run ahead of it would end the request by its idle limit.
inline bool PumpTimer(step_test::ManualTimers& timers, int timerId, const std::function<bool()>& done,
                      std::chrono::seconds bound = std::chrono::seconds(120)) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::uint64_t given = 0;
    while (!done()) {
        if (Clock::now() - start > bound)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto passed = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        // A step that let its timer go has ended.
        if (!timers.IsScheduled(timerId))
            return done();
        timers.Fire(timerId, passed - given);
        given = passed;
    }
    return true;
}

// Runs the test in <temporary>/Talvor/bin, as the launcher runs in its installation.
class InOwnInstallation {
public:
    InOwnInstallation() : previous_(std::filesystem::current_path()) {
        std::filesystem::create_directories(Root() / "bin");
        std::filesystem::current_path(Root() / "bin");
    }
    ~InOwnInstallation() { std::filesystem::current_path(previous_); }
    std::filesystem::path Root() const { return dir_ / "Talvor"; }
    const testing_support::TempDir& Dir() const { return dir_; }

private:
    testing_support::TempDir dir_;
    std::filesystem::path previous_;
};

inline nstl::wstring Wide(const std::filesystem::path& path) {
    return StrProc::ToWide(nstl::string(path.string().c_str()));
}

// The folders "LAU????.tmp" under <root>/Patches/Temp, sorted.
inline std::vector<std::filesystem::path> DownloadFolders(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root / "Patches/Temp", error))
        if (entry.is_directory() && entry.path().filename().string().rfind("LAU", 0) == 0)
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace launcher_download_test
