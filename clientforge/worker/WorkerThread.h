#pragma once

#include "clientforge/worker/WorkerEvents.h"
#include "clientforge/worker/WorkerSettings.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <wx/string.h>

namespace Worker {
class SourceTree;
}

namespace Worker::Thread {

// Result codes; the window shows string-table text 256 + code.
enum ResultCode : int {
    kSucceeded = 0,
    kNoLauncher = 2,
    kNoDestination = 3,
    kCannotMakeDestination = 4,
    kCannotCreateFile = 6,
    kCannotWriteFile = 8,
    kNoSpace = 11,
    kCancelled = 12,
    kCriticalMissing = 13,
    kForeignDestination = 14,
};

// Free space the copy must leave on the destination's disk.
inline constexpr double kSpaceMargin = 4194304.0;
// The longest piece copied between two looks at the stop request.
inline constexpr std::size_t kChunkSize = 1 << 20;

// Copies a client through the lists and writes the launcher into the copy, on a thread of its own.
// The window learns everything through queued events; a stop is read between files and between the
// chunks of a file, and releases a question the window has not answered yet.
class wxWorkerThread {
public:
    explicit wxWorkerThread(std::shared_ptr<const Settings::IWorkerSettings> settings);
    // Stops and joins a thread still running.
    ~wxWorkerThread();
    wxWorkerThread(const wxWorkerThread&) = delete;
    wxWorkerThread& operator=(const wxWorkerThread&) = delete;

    // Starts the thread; false when it cannot be made.
    bool Run();
    bool IsRunning() const { return running_; }
    void RequestStop();
    bool TestDestroy() const { return stop_; }
    void Join();

    // The copy itself, on the calling thread; returns the result code.
    int Entry();
    // Queues the done event with the result.
    void OnExit();

    const wxString& ResultText() const { return resultText_; }
    int ResultCode() const { return resultCode_; }

private:
    // The copy into a destination that exists, once every check has passed.
    int CopyInto(const std::filesystem::path& source, const std::filesystem::path& destination);
    wxString CheckList(int kind, const std::filesystem::path& source) const;
    bool PassesFilters(const wxString& relative) const;
    // `file` is read below the held source, relative to it.
    int CopyOneFile(SourceTree& tree, const std::filesystem::path& file, const std::filesystem::path& target);
    int WriteLauncher(const std::filesystem::path& destination);

    void PostProgress(const wxString& relative, int percent);
    // True when the window answers to go on; a stop or a window that is gone counts as cancel.
    bool PostQuestion(const wxString& missing);
    void PostDone();

    std::shared_ptr<const Settings::IWorkerSettings> settings_;
    wxString resultText_;
    int resultCode_ = 0;

    double free_ = 0;
    double copied_ = 0;
    std::size_t committed_ = 0; // files of the source that reached the destination
    std::vector<char> buffer_;

    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::mutex questionMutex_;
    QuestionPtr pending_;
    std::thread thread_;
};

} // namespace Worker::Thread
