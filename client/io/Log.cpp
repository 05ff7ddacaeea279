#include "io/Log.h"

#include "basic/StrProc.h"
#include "io/NFile.h"

#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The folder of the channels, relative to the working folder (the installation's bin folder).
constexpr char kLogFolder[] = "../Personal/Logs/";
// Buckets wanted for the channel map.
constexpr size_t kChannelBuckets = 10;

// Wide texts reach the file as UTF-8; the conversion never fails (a lone surrogate becomes U+FFFD), so a
// text in any language never stops a channel.
void AppendUtf8(std::string& out, const char16_t* text, size_t count) {
    const nstl::string utf8 = StrProc::ToAnsi(text, count);
    out.append(utf8.data(), utf8.size());
}

// The local time as the C library's ctime gives it: "Wed Jan  2 02:03:55 1980\n".
std::string TimeStamp() {
    const time_t now = time(nullptr);
    struct tm local {};
    char text[64] = {};
    if (!localtime_r(&now, &local) || strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local) == 0)
        return "\n";
    return text;
}

} // namespace

StreamHelper::StreamHelper(const nstl::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

StreamHelper::~StreamHelper() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool StreamHelper::Write(std::string_view bytes) {
    if (fd_ < 0)
        return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(size_t(written));
    }
    return true;
}

LogEntry StreamHelper::GetLog(const nstl::wstring& name) {
    // Kept until the end of the process; the files close with it.
    static LogChannels channels(kLogFolder);
    return channels.Get(name);
}

LogChannels::LogChannels(const nstl::string& folder) : folder_(folder), channels_(kChannelBuckets) {}

LogEntry LogChannels::Get(const nstl::wstring& name) {
    std::lock_guard guard(lock_);
    auto* found = channels_.Find(name);
    if (!found) {
        if (!NFile::Exists(folder_))
            NFile::CreateDirectories(folder_);
        std::string utf8Name;
        AppendUtf8(utf8Name, name.data(), name.size());
        nstl::string path = folder_;
        path.append(utf8Name.data(), utf8Name.size());
        Strong<StreamHelper> stream(new StreamHelper(NFile::ToSystemPath(path)));
        found = channels_.Insert(name, stream).first;
    }
    StreamHelper* stream = found->value;
    if (!stream || !stream->IsOpen())
        return LogEntry();
    // The channel stays in the map for the life of `this`, so the entry may use it after the lock goes.
    return LogEntry(&lock_, stream);
}

LogEntry::LogEntry(std::mutex* lock, StreamHelper* stream)
    : lock_(lock), stream_(stream), text_(TimeStamp()) {
    text_ += ": ";
}

LogEntry::LogEntry(LogEntry&& other) noexcept
    : lock_(other.lock_), stream_(other.stream_), text_(std::move(other.text_)) {
    other.lock_ = nullptr;
    other.stream_ = nullptr;
    other.text_.clear();
}

LogEntry& LogEntry::operator=(LogEntry&& other) noexcept {
    if (this != &other) {
        End();
        lock_ = other.lock_;
        stream_ = other.stream_;
        text_ = std::move(other.text_);
        other.lock_ = nullptr;
        other.stream_ = nullptr;
        other.text_.clear();
    }
    return *this;
}

LogEntry::~LogEntry() {
    End();
}

void LogEntry::End() {
    if (stream_ && lock_) {
        std::lock_guard guard(*lock_);
        stream_->Write(text_);
    }
    lock_ = nullptr;
    stream_ = nullptr;
    text_.clear();
}

LogEntry& LogEntry::operator<<(std::string_view utf8) {
    if (stream_)
        text_.append(utf8);
    return *this;
}

LogEntry& LogEntry::operator<<(const nstl::wstring& text) {
    if (stream_)
        AppendUtf8(text_, text.data(), text.size());
    return *this;
}

LogEntry& LogEntry::operator<<(const char16_t* text) {
    if (stream_ && text) {
        size_t count = 0;
        while (text[count])
            ++count;
        AppendUtf8(text_, text, count);
    }
    return *this;
}

LogEntry& LogEntry::operator<<(long long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return *this << std::string_view(digits, size_t(end - digits));
}

LogEntry& LogEntry::operator<<(unsigned long long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return *this << std::string_view(digits, size_t(end - digits));
}

LogEntry& LogEntry::operator<<(double value) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return *this << std::string_view(digits, size_t(end - digits));
}
