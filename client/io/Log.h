#pragma once

// Named text logs under the installation's "Personal/Logs" folder ("torrents.log", "patching.log").
//
// A channel is opened the first time some code asks for it in a run, which empties its file; every
// request returns an entry that already begins with the local date and time (a text that ends with a
// line feed) and ": ". The caller writes its message and ends the line. An entry is built without any
// lock and reaches the file in one write under the logs' one lock, so entries from several threads never
// mix, and a message whose parts take other locks (an archive read, a mapping that fails and logs) cannot
// meet the log's lock in the other order. Files are UTF-8: wide texts are converted, so a name in any
// language never stops a channel.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "nstl/HashMap.h"
#include "nstl/String.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class LogEntry;

// One open log file. It is opened for writing (emptied) when made; other programs may read and write it
// meanwhile.
class StreamHelper : public RefCounter {
public:
    explicit StreamHelper(const nstl::string& path);
    ~StreamHelper() override;
    StreamHelper(const StreamHelper&) = delete;
    StreamHelper& operator=(const StreamHelper&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Appends the bytes; false when the file could not take them all.
    bool Write(std::string_view bytes);

    // The channel of the current run under "../Personal/Logs/" (relative to the working folder), with
    // the time stamp written; an empty entry when the file cannot be opened, for the rest of the run.
    static LogEntry GetLog(const nstl::wstring& name);

private:
    int fd_ = -1;
};

// The channels of one run, in one folder.
class LogChannels {
public:
    explicit LogChannels(const nstl::string& folder);
    LogChannels(const LogChannels&) = delete;
    LogChannels& operator=(const LogChannels&) = delete;

    LogEntry Get(const nstl::wstring& name);

private:
    friend class LogEntry;
    std::mutex lock_;
    nstl::string folder_;
    nstl::hash_map<nstl::wstring, Strong<StreamHelper>> channels_;
};

// One entry being written. Empty (false) when the channel has no file; writing to it then does nothing.
class LogEntry {
public:
    LogEntry() = default;
    LogEntry(LogEntry&& other) noexcept;
    LogEntry& operator=(LogEntry&& other) noexcept;
    ~LogEntry();

    explicit operator bool() const { return stream_ != nullptr; }

    LogEntry& operator<<(std::string_view utf8);
    LogEntry& operator<<(const char* utf8) { return *this << std::string_view(utf8 ? utf8 : ""); }
    LogEntry& operator<<(const std::string& utf8) { return *this << std::string_view(utf8); }
    LogEntry& operator<<(const nstl::string& utf8) { return *this << utf8.view(); }
    LogEntry& operator<<(const nstl::wstring& text);
    LogEntry& operator<<(const char16_t* text);
    LogEntry& operator<<(char c) { return *this << std::string_view(&c, 1); }
    LogEntry& operator<<(int value) { return *this << static_cast<long long>(value); }
    LogEntry& operator<<(unsigned value) { return *this << static_cast<unsigned long long>(value); }
    LogEntry& operator<<(long value) { return *this << static_cast<long long>(value); }
    LogEntry& operator<<(unsigned long value) { return *this << static_cast<unsigned long long>(value); }
    LogEntry& operator<<(long long value);
    LogEntry& operator<<(unsigned long long value);
    LogEntry& operator<<(double value);

    // Ends the entry now: writes it under the logs' lock.
    void End();

private:
    friend class LogChannels;
    LogEntry(std::mutex* lock, StreamHelper* stream);

    std::mutex* lock_ = nullptr;
    Strong<StreamHelper> stream_;
    std::string text_;
};

namespace Listeners {

// The log folder, made at the first call (working folder, "..", then Personal/Logs), a separator and
// the name. The application calls it once with an empty name at start so the folders exist early.
nstl::string LogFilePath(const nstl::string& name);

// Creates base/Personal and base/Personal/Logs and puts the latter in `out`. A base of 245 characters
// or more is reported ("Too long baseFolderName") and leaves `out` alone.
void CreateLogFolders(const nstl::string& base, nstl::string& out);

} // namespace Listeners
