#pragma once

// Whole files read into memory, and files written so that their target is either the old file or the
// complete new one: the bytes go to a fresh temporary beside the target, reach the disk, and only then
// take the target's name. A full disk or a crash never leaves a half-written target behind.

#include "nstl/String.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace NFile {

// The file's bytes; false when it does not open, is no regular file, is larger than maxSize, or a read
// fails.
bool ReadWholeFile(const nstl::string& path, std::size_t maxSize, nstl::string* bytes);

class ReplacingFile {
public:
    // Creates the temporary beside path, named after the path, this process and a counter
    // ("<name>.<pid>.<n>.tmp"); IsOpen tells whether that worked.
    explicit ReplacingFile(const nstl::string& path);
    // The same with a temporary of a fixed name, for a download that others may see in progress; what
    // was there under that name is replaced.
    ReplacingFile(const nstl::string& path, const nstl::string& temporary);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // False once any write has failed; later writes do nothing.
    bool Write(const void* data, std::size_t length);
    // Gives the file its mode, syncs it and renames it onto the target; false (the target untouched and
    // the temporary removed) when anything failed before or now.
    bool Commit(mode_t mode);

private:
    void Discard();

    nstl::string path_;
    nstl::string temporary_;
    int fd_ = -1;
    bool failed_ = false;
};

// The process that made a temporary of that file name ("<name>.<pid>.<n>.tmp", as ReplacingFile(path)
// names them: a non-empty name, then the two numbers in decimal without leading zeros); none for any
// other name. A process killed while it wrote leaves the file behind.
std::optional<pid_t> ReplacingTemporaryOwner(std::string_view fileName);

} // namespace NFile

namespace NFile {

// Reads a file from start to end, handing each block to `sink`; false when it does not open, a read
// fails or the sink answers false.
bool ReadFileBlocks(const nstl::string& path, const std::function<bool(const char*, std::size_t)>& sink);

// Writes a file in place, created (mode 0644 before the umask) or emptied first: for files a reader
// checks before it trusts them (a torrent, resume data), where a half-written file costs only a new
// download. False when it cannot be opened or any write or the close fails.
bool WriteWholeFile(const nstl::string& path, const void* data, std::size_t length);
// Adds the text at the end of a file, which is created (mode 0644 before the umask) when missing: for
// logs. False when it cannot be opened or the text was not written whole.
bool AppendToFile(const nstl::string& path, std::string_view text);

// A file that cannot be opened for writing because a process runs it (ETXTBSY).
bool IsRunningExecutable(const nstl::string& path);

} // namespace NFile
