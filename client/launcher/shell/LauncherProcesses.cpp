#include "launcher/shell/LauncherProcesses.h"

#include "basic/StrProc.h"
#include "nstl/Report.h"
#include "platform/Process.h"
#include "platform/ProcessImage.h"
#include "platform/ProcessList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace LauncherProcesses {

namespace {

bool SameObject(const fs::path& a, const fs::path& b) {
    std::error_code error;
    const bool same = fs::equivalent(a, b, error);
    return !error && same;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return StrProc::ToLower(x) == StrProc::ToLower(y); });
}

bool SwitchFolderHoldsParent(const fs::path& switchPath, fs::path parentPath) {
    // From the parent's program file upwards, one component at a time.
    while (!parentPath.empty()) {
        if (SameObject(switchPath, parentPath)) {
            return true;
        }
        fs::path up = parentPath.parent_path();
        if (up == parentPath) {
            break;
        }
        parentPath = std::move(up);
    }
    return false;
}

bool SameLauncherName(const fs::path& ownPath, const fs::path& parentPath) {
    const std::string own = ownPath.filename().string();
    const std::string parent = parentPath.filename().string();
    if (own.empty() || parent.empty()) {
        return false;
    }
    // Both names taken in the launcher's own folder: the same name, in the letter case of the disk or
    // not, is the launcher's own program.
    return EqualIgnoringCase(own, parent) || SameObject(fs::path(own), fs::path(parent));
}

} // namespace

std::string OwnProgramPath() {
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

bool IsOlderLauncher(const std::string& ownPath, const std::string& parentPath, bool updateOrReinstall,
                     const std::string& switchPath) {
    if (updateOrReinstall && !parentPath.empty() && !switchPath.empty() &&
        SwitchFolderHoldsParent(fs::path(switchPath), fs::path(parentPath))) {
        return true;
    }
    return SameLauncherName(fs::path(ownPath), fs::path(parentPath));
}

bool WaitForOlderLauncher(bool updateOrReinstall, const std::string& switchPath,
                          std::chrono::milliseconds wait) {
    std::string parentPath;
    if (!platform::GetProcessImagePath(platform::ParentProcessId(), parentPath)) {
        return false;
    }
    if (!IsOlderLauncher(OwnProgramPath(), parentPath, updateOrReinstall, switchPath)) {
        return false;
    }
    std::error_code error;
    platform::Process parent = platform::Process::OpenParent(error);
    if (!parent) {
        return false;
    }
    if (!parent.Wait(wait)) {
        parent.Terminate(0);
        // The lock is taken next: the older launcher must really be gone by then.
        parent.Wait(std::chrono::milliseconds(2000));
    }
    return true;
}

bool IsProcessInLauncherFolder(pid_t pid, const std::string& launcherPath) {
    if (pid <= 0) {
        return false;
    }
    std::string image;
    if (!platform::GetProcessImagePath(pid, image)) {
        return false;
    }
    const fs::path imageFolder = fs::path(image).parent_path();
    const fs::path launcherFolder = fs::path(launcherPath).parent_path();
    return !imageFolder.empty() && !launcherFolder.empty() && SameObject(imageFolder, launcherFolder);
}

bool IsDiagToolOfLauncher(pid_t pid, const std::string& launcherPath) {
    std::string image;
    return pid != platform::CurrentProcessId() && platform::GetProcessImagePath(pid, image) &&
           EqualIgnoringCase(fs::path(image).filename().string(), kDiagToolName) &&
           IsProcessInLauncherFolder(pid, launcherPath);
}

bool CloseDiagToolProcesses(const std::vector<pid_t>& candidates, const std::string& launcherPath,
                            std::chrono::milliseconds wait) {
    bool found = false;
    std::vector<platform::Process> asked;
    for (pid_t pid : candidates) {
        // The id was found before anything held it: the tool may have ended and its id gone to
        // another process since. The pidfd holds one process from here on, so the check made after
        // opening it is about the process the signal reaches (or, if that one ended meanwhile, the
        // signal reaches nobody).
        std::error_code openError;
        platform::Process tool = platform::Process::Open(pid, openError);
        if (!tool || !IsDiagToolOfLauncher(pid, launcherPath)) {
            continue;
        }
        found = true;
        if (tool.RequestClose()) {
            asked.push_back(std::move(tool));
        }
    }
    // One wait for all of them, as long as a single tool would be given.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (platform::Process& tool : asked) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        tool.Wait(std::max(left, std::chrono::milliseconds(0)));
    }
    return found;
}

bool CloseDiagTool(const std::string& launcherPath, std::chrono::milliseconds wait) {
    const fs::path folder = fs::path(launcherPath).parent_path();
    std::vector<pid_t> candidates;
    std::error_code error;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!EqualIgnoringCase(it->path().filename().string(), kDiagToolName)) {
            continue;
        }
        for (pid_t pid : platform::FindProcessesByImage(it->path().string())) {
            candidates.push_back(pid);
        }
    }
    return CloseDiagToolProcesses(candidates, launcherPath, wait);
}

std::vector<nstl::wstring> PatchApplierArguments(const nstl::wstring& applierName,
                                                 const nstl::wstring& jobPath, const nstl::wstring& authKey) {
    if (jobPath.empty()) {
        return {};
    }
    nstl::wstring program(u"./");
    program += applierName;
    std::vector<nstl::wstring> arguments{program, jobPath};
    if (!authKey.empty()) {
        arguments.push_back(u"-authkey");
        arguments.push_back(authKey);
    }
    return arguments;
}

bool StartPatchApplier(const std::vector<nstl::wstring>& arguments, const std::string& launcherPath) {
    if (arguments.empty()) {
        return false;
    }
    CloseDiagTool(launcherPath);
    platform::ProcessStartInfo info;
    for (const nstl::wstring& argument : arguments) {
        const nstl::string narrow = StrProc::ToAnsi(argument);
        info.arguments.emplace_back(narrow.c_str(), narrow.size());
    }
    // A name relative to the launcher's folder, which is the current one.
    info.program = info.arguments.front();
    std::error_code error;
    platform::Process applier = platform::Process::Start(info, error);
    return applier.valid();
}

} // namespace LauncherProcesses
