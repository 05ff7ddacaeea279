#pragma once

#include "io/VfsTypes.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace NVFS {

// Watches a folder and its whole subtree on a thread of its own: one watch per folder, folders created
// later are watched as they appear. Names changed since the last GetChanges gather until it takes them,
// each once; when the system's queue overflows, names are lost but the changed flag is still raised.
// Destruction stops the thread and waits for it.
class FileNotifier : public IFileNotifier {
public:
    explicit FileNotifier(const nstl::string& folder);
    ~FileNotifier() override;
    FileNotifier(const FileNotifier&) = delete;
    FileNotifier& operator=(const FileNotifier&) = delete;

    bool GetChanges(nstl::vector<nstl::string>& changes) override;
    bool TestAndClearChanged() override;
    const nstl::string& GetFolder() const override { return folder_; }

    // Whether a change of the name ("/" + path below the folder) waits to be taken by GetChanges.
    bool HasPendingChange(const nstl::string& name);
    // Whether the folder opened and the thread runs.
    bool IsWatching() const { return thread_.joinable(); }

private:
    void Run();
    // Watches the folder (relative to the watched root, "" for the root) and every folder below it;
    // `collect` adds the names found inside as changes (a folder that has just appeared).
    void WatchTree(const std::string& relative, bool collect);
    void HandleEvents(const char* buffer, std::size_t length);
    void Collect(const std::string& name);

    int stopEvent_ = -1;
    int watchHandle_ = -1;
    std::atomic<bool> changed_{false};
    std::mutex lock_;
    std::vector<std::string> names_;
    std::unordered_set<std::string> pending_;
    std::unordered_map<int, std::string> folders_; // watch -> folder below the root, '/' at its end
    std::string systemFolder_;
    std::thread thread_;
    nstl::string folder_;
};

} // namespace NVFS
