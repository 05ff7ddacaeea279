/*
 * Reads files whole or block by block, and writes them either in place or through a temporary that
 * is renamed onto the target once its bytes are synced. A ReplacingFile opens its temporary in the
 * constructor, takes any number of writes and ends in Commit or, without it, in the destructor's
 * clean-up. Its descriptor doubles as state: negative means that no temporary is held. A failed
 * write is remembered, so a caller may check Commit alone. The temporary names built here are
 * parsed here too, and both sides must change together.
 */
#include "io/ReplacingFile.h"

#include "basic/ConfigFile.h"
#include "io/NFile.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NFile {

bool ReadWholeFile(const nstl::string& path, std::size_t maxSize, nstl::string* bytes) {
    const nstl::string system = ToSystemPath(path);
    const int fd = ::open(system.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= maxSize;
    nstl::string out;
    char buffer[16384];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        out.append(buffer, buffer + got);
        // The file may have grown since it was measured.
        if (out.size() > maxSize)
            ok = false;
    }
    ::close(fd);
    // Assigned only on success, so the caller's string keeps its old content after a failure.
    if (ok)
        *bytes = out;
    return ok;
}

namespace {

constexpr std::string_view kTemporaryEnd = ".tmp";

// A decimal number as "%d" prints a positive int: digits only, no leading zero.
std::optional<long long> PositiveDecimal(std::string_view text) {
    // Ten digits is the length of 2147483647, the largest value accepted, and keeps the parse far
    // from overflow. "4294967295" passes here and fails the range test below; "12a" fails because
    // the parse stops before its end.
    if (text.empty() || text.size() > 10 || text.front() == '0')
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0 || value > 0x7fffffff)
        return std::nullopt;
    return value;
}

} // namespace

// Works from the right, so dots inside the name do no harm: "data.bin.4711.3.tmp" loses ".tmp",
// then the counter 3, then yields 4711. In ".4711.3.tmp" the pid's dot is at position 0, which
// leaves no name, so there is no owner.
std::optional<pid_t> ReplacingTemporaryOwner(std::string_view fileName) {
    if (fileName.size() <= kTemporaryEnd.size() || !fileName.ends_with(kTemporaryEnd))
        return std::nullopt;
    std::string_view rest = fileName.substr(0, fileName.size() - kTemporaryEnd.size());
    const std::size_t counterDot = rest.rfind('.');
    if (counterDot == std::string_view::npos || !PositiveDecimal(rest.substr(counterDot + 1)))
        return std::nullopt;
    rest = rest.substr(0, counterDot);
    const std::size_t pidDot = rest.rfind('.');
    if (pidDot == std::string_view::npos || pidDot == 0)
        return std::nullopt;
    const std::optional<long long> pid = PositiveDecimal(rest.substr(pidDot + 1));
    if (!pid)
        return std::nullopt;
    return static_cast<pid_t>(*pid);
}

ReplacingFile::ReplacingFile(const nstl::string& path) : path_(ToSystemPath(path)) {
    // A fixed name beside the target would collide with another writer; the pid and a counter do not
    // within one machine, and O_EXCL refuses anything already there. The repair and the checks write
    // from their own threads.
    static std::atomic<unsigned> counter{0};
    char suffix[64];
    // The old counter value plus one makes the first number 1, as the parser refuses 0. A view's
    // data() serves as a C string here only because it covers a whole literal.
    std::snprintf(suffix, sizeof(suffix), ".%d.%u%s", static_cast<int>(::getpid()), counter.fetch_add(1) + 1,
                  kTemporaryEnd.data());
    temporary_ = path_;
    temporary_.append(suffix);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

ReplacingFile::ReplacingFile(const nstl::string& path, const nstl::string& temporary)
    : path_(ToSystemPath(path)), temporary_(ToSystemPath(temporary)) {
    // O_EXCL after the unlink: a link planted under the name between the two is refused, not followed.
    ::unlink(temporary_.c_str());
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

ReplacingFile::~ReplacingFile() {
    Discard();
}

// A negative descriptor covers two cases that must not unlink: a committed file, and a name that
// O_EXCL refused because something else was there.
void ReplacingFile::Discard() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
}

bool ReplacingFile::Write(const void* data, std::size_t length) {
    if (fd_ < 0 || failed_)
        return false;
    const char* at = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t put = ::write(fd_, at, length);
        if (put < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as failed, or the loop might never end.
        if (put <= 0) {
            failed_ = true;
            return false;
        }
        at += put;
        length -= static_cast<std::size_t>(put);
    }
    return true;
}

bool ReplacingFile::Commit(mode_t mode) {
    if (fd_ < 0)
        return false;
    if (failed_ || ::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) {
        Discard();
        return false;
    }
    // Given up before the close, so the destructor cannot close the same number again. Discard
    // would now do nothing, hence the separate unlink on failure.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary_.c_str());
        return false;
    }
    // The new name must survive a crash as well as the bytes; a folder that cannot be synced still
    // holds the complete file.
    const nstl::string folder = GetFolder(path_);
    Config::SyncFolder(folder.empty() ? nstl::string(".") : folder);
    return true;
}

} // namespace NFile

namespace NFile {

// The block passed to the sink is overwritten by the next read, so the sink must copy what it
// keeps. An empty file succeeds without a call to the sink.
bool ReadFileBlocks(const nstl::string& path, const std::function<bool(const char*, std::size_t)>& sink) {
    const nstl::string system = ToSystemPath(path);
    const int fd = ::open(system.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[65536];
    bool ok = true;
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!sink(buffer, static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

namespace {

bool WriteThrough(const nstl::string& path, int flags, const void* data, std::size_t length) {
    const nstl::string system = ToSystemPath(path);
    const int fd = ::open(system.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < length) {
        const ssize_t put = ::write(fd, bytes + written, length - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        written += static_cast<std::size_t>(put);
    }
    // The close comes first in the test so that it also runs after a short write.
    return ::close(fd) == 0 && written == length;
}

} // namespace

bool WriteWholeFile(const nstl::string& path, const void* data, std::size_t length) {
    return WriteThrough(path, O_TRUNC, data, length);
}

bool AppendToFile(const nstl::string& path, std::string_view text) {
    return WriteThrough(path, O_APPEND, text.data(), text.size());
}

bool IsRunningExecutable(const nstl::string& path) {
    const nstl::string system = ToSystemPath(path);
    // Opened without O_CREAT or O_TRUNC, so the probe neither makes nor empties a file.
    const int fd = ::open(system.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ETXTBSY;
}

} // namespace NFile
