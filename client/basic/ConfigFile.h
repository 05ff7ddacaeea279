#pragma once

// Line readers and the line writer of configuration files. Files are UTF-8 with CR LF line ends on
// disk, read and written as the Windows C library's text mode does: CR LF reads as LF, and every LF
// written becomes CR LF.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "nstl/String.h"

#include <cstddef>
#include <cstdio>

namespace Config {

class ILineReader : public RefCounter {
public:
    // False at the end; otherwise the next line, with badText telling that its bytes were not valid
    // UTF-8 (the line then has U+FFFD in place of each damaged piece). A UTF-8 byte-order mark at
    // the start of any line is dropped.
    virtual bool ReadLine(bool* badText, nstl::wstring* line) = 0;
};

class ILineWriter : public RefCounter {
public:
    // Writes the line in UTF-8 followed by a line end.
    virtual void WriteLine(const nstl::wstring& line) = 0;
};

// Reads a file a line at a time as fgets with a 65536-byte buffer does: a line keeps its LF and holds
// at most 65535 bytes; a longer one arrives in pieces.
class FileLineReader : public ILineReader {
public:
    static constexpr std::size_t kBufferSize = 65536;

    explicit FileLineReader(std::FILE* file);
    ~FileLineReader() override;
    bool ReadLine(bool* badText, nstl::wstring* line) override;

private:
    std::FILE* file_;
};

// Reads lines from memory that the caller keeps alive. Each LF and each CR ends a line (so CR LF
// gives an empty line after each line); the ends are not part of the lines.
class MemStreamLineReader : public ILineReader {
public:
    MemStreamLineReader(const char* data, std::size_t length);
    bool ReadLine(bool* badText, nstl::wstring* line) override;

private:
    const char* data_;
    std::size_t pos_ = 0;
    std::size_t length_;
};

// Writes beside the target and puts the whole file in the target's place only when every byte has
// reached the disk, so a crash or a full disk leaves the old file as it was. The file is replaced by
// Commit, or when the writer goes away without an error.
class FileLineWriter : public ILineWriter {
public:
    // Opens a fresh temporary file beside path and writes the byte-order mark EF BB BF.
    explicit FileLineWriter(const nstl::string& path);
    ~FileLineWriter() override;

    bool IsOpen() const { return file_ != nullptr; }
    void WriteLine(const nstl::wstring& line) override;
    // Replaces the target with what was written; false (and the target untouched) when the file did
    // not open or a write failed, and false too when the folder could not be synced after the
    // replacement (the new file is in place but may not survive a crash). Nothing is written
    // afterwards.
    bool Commit();

private:
    void Discard();

    nstl::string path_;
    nstl::string temporary_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// Makes the entries of a folder durable (fsync of the folder). False when the folder does not open
// or the sync fails.
bool SyncFolder(const nstl::string& folder);
// The call SyncFolder makes on the open folder: fsync, unless a test puts a failing one in its place.
// Answers the call it replaces; null puts fsync back.
using FolderFsync = int (*)(int fd);
FolderFsync ReplaceFolderFsync(FolderFsync call);

// Null when the file does not open.
Strong<ILineReader> CreateFileLineReader(const nstl::string& path);
// Null when data is null or length is 0.
Strong<ILineReader> CreateMemStreamLineReader(const void* data, std::size_t length);
// Always a writer; one whose file did not open writes nothing (IsOpen tells).
Strong<FileLineWriter> CreateFileLineWriter(const nstl::string& path);

} // namespace Config
