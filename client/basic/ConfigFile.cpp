/*
 * Reads configuration text line by line from a file or a memory block, and writes it so that the
 * target is replaced only as a whole. Both readers cut out raw bytes and pass them to one decoder,
 * which makes wide text and reports bad UTF-8. The writer collects lines in a temporary file
 * beside the target; a commit flushes and syncs it, renames it over the target, then syncs the
 * folder. A failed write is remembered, so a later commit discards the temporary file instead.
 */
#include "basic/ConfigFile.h"

#include "basic/StrProc.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Config {

namespace {

// Paths may come with either separator; the system gets '/'.
nstl::string SystemPath(const nstl::string& path) {
    nstl::string result = path;
    for (char& c : result) {
        if (c == '\\')
            c = '/';
    }
    return result;
}

// The bytes of one line to text: the byte-order mark dropped, UTF-8 decoded, damage replaced.
void DecodeLine(nstl::string& bytes, bool* badText, nstl::wstring* line) {
    StrProc::StripUtf8Bom(bytes);
    nstl::wstring strict;
    const bool valid = StrProc::Utf8ToWide(&strict, bytes);
    if (badText)
        *badText = !valid;
    if (line)
        *line = valid ? strict : StrProc::ToWide(bytes);
}

// Looks for '/' only, so the path must have been through SystemPath: "/a/b.cfg" gives "/a",
// "b.cfg" gives "." and "/b.cfg" gives "/".
nstl::string FolderOf(const nstl::string& path) {
    const int slash = path.FindLast('/');
    if (slash < 0)
        return nstl::string(".");
    if (slash == 0)
        return nstl::string("/");
    return path.Substr(0, static_cast<std::size_t>(slash));
}

std::atomic<FolderFsync> gFolderFsync{&::fsync};

// A new file beside the target, never one that exists: O_EXCL, with a name that is fresh to this
// process. The mode follows the umask, or the target's own mode when it exists.
int CreateTemporary(const nstl::string& path, nstl::string* name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%u", static_cast<long>(::getpid()), counter++);
        *name = path + suffix;
        const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat target;
            // The rename puts this file in the target's place, so without the copied mode a 0600
            // target would come back as 0644 under umask 022.
            if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode))
                ::fchmod(fd, target.st_mode & 07777);
            return fd;
        }
        // Only a name clash, such as a file left by an earlier process with the same id, is worth
        // another number.
        if (errno != EEXIST)
            break;
    }
    name->clear();
    return -1;
}

} // namespace

// ---- FileLineReader ----

FileLineReader::FileLineReader(std::FILE* file) : file_(file) {}

FileLineReader::~FileLineReader() {
    if (file_)
        std::fclose(file_);
}

bool FileLineReader::ReadLine(bool* badText, nstl::wstring* line) {
    if (!file_)
        return false;
    nstl::string bytes;
    // A line longer than kBufferSize - 1 bytes comes back in pieces over several calls.
    while (bytes.size() < kBufferSize - 1) {
        int c = std::getc(file_);
        if (c == EOF)
            break;
        // CRLF becomes a single '\n', which stays in the returned text; a lone '\r' is kept as an
        // ordinary character.
        if (c == '\r') {
            const int next = std::getc(file_);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, file_);
        }
        bytes.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    // An empty line still holds its '\n', so no bytes at all means the end of the file.
    if (bytes.empty())
        return false;
    DecodeLine(bytes, badText, line);
    return true;
}

// ---- MemStreamLineReader ----

MemStreamLineReader::MemStreamLineReader(const char* data, std::size_t length)
    : data_(data), length_(length) {}

bool MemStreamLineReader::ReadLine(bool* badText, nstl::wstring* line) {
    if (!data_ || pos_ >= length_)
        return false;
    std::size_t end = pos_;
    while (end < length_ && data_[end] != '\n' && data_[end] != '\r')
        ++end;
    nstl::string bytes(data_ + pos_, end - pos_);
    // Steps over one terminator, which is not part of the text here; data ending in a single '\n'
    // gives no extra empty line.
    pos_ = end < length_ ? end + 1 : length_;
    DecodeLine(bytes, badText, line);
    return true;
}

// ---- FileLineWriter ----

FileLineWriter::FileLineWriter(const nstl::string& path) : path_(SystemPath(path)) {
    const int fd = CreateTemporary(path_, &temporary_);
    if (fd < 0)
        return;
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        ::unlink(temporary_.c_str());
        return;
    }
    const nstl::string& bom = StrProc::Utf8Bom();
    if (std::fwrite(bom.data(), 1, bom.size(), file_) != bom.size())
        failed_ = true;
}

FileLineWriter::~FileLineWriter() {
    if (file_ && !failed_)
        Commit();
    else
        Discard();
}

void FileLineWriter::WriteLine(const nstl::wstring& line) {
    if (!file_ || failed_)
        return;
    nstl::string bytes;
    StrProc::WideToAnsi(bytes, line);
    nstl::string out;
    out.Reserve(bytes.size() + 2);
    // Line breaks inside the text are expanded too: "a\nb" is stored as "a\r\nb\r\n".
    for (const char c : bytes) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    out.append("\r\n");
    if (std::fwrite(out.data(), 1, out.size(), file_) != out.size())
        failed_ = true;
}

bool FileLineWriter::Commit() {
    if (!file_)
        return false;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (failed_ || std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) {
        Discard();
        return false;
    }
    // fclose ends the stream even when it reports failure, so file_ is cleared first to keep
    // Discard from closing it twice.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        Discard();
        return false;
    }
    // The target now holds the new content, even if the folder sync below fails. With the name
    // cleared, the Discard run by the destructor has nothing to unlink.
    temporary_.clear();
    // The rename is only durable once the folder that holds the name has reached the disk; until
    // then a crash may bring back the old file, so the save has not succeeded.
    return SyncFolder(FolderOf(path_));
}

void FileLineWriter::Discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    failed_ = true;
}

// ---- folders ----

bool SyncFolder(const nstl::string& folder) {
    const int fd = ::open(SystemPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = gFolderFsync.load()(fd) == 0;
    ::close(fd);
    return synced;
}

FolderFsync ReplaceFolderFsync(FolderFsync call) {
    // Null puts the real fsync back; the previous call is returned so that the caller can restore
    // it.
    return gFolderFsync.exchange(call ? call : &::fsync);
}

// ---- creation ----

Strong<ILineReader> CreateFileLineReader(const nstl::string& path) {
    std::FILE* file = std::fopen(SystemPath(path).c_str(), "rbe");
    if (!file)
        return nullptr;
    return Strong<ILineReader>(new FileLineReader(file));
}

Strong<ILineReader> CreateMemStreamLineReader(const void* data, std::size_t length) {
    if (!data || length == 0)
        return nullptr;
    return Strong<ILineReader>(new MemStreamLineReader(static_cast<const char*>(data), length));
}

Strong<FileLineWriter> CreateFileLineWriter(const nstl::string& path) {
    // Never null: if the temporary file could not be created, WriteLine does nothing and Commit
    // returns false.
    return Strong<FileLineWriter>(new FileLineWriter(path));
}

} // namespace Config
