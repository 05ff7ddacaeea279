#pragma once

#include "nstl/String.h"

#include <cstdint>
#include <vector>

// Walks the entries of one folder that a mask selects ("dir/*.pak"), in the manner of the find-file
// calls the launcher's folder walks were written for: the folder is found whatever its letter case,
// the mask compares ignoring case, "*.*" selects every entry (also names without a dot), and "." and
// ".." are never returned. Entries come in byte order of their names.
class FileFinder {
public:
    FileFinder() = default;
    FileFinder(const FileFinder&) = delete;
    FileFinder& operator=(const FileFinder&) = delete;

    // Starts a walk; true when at least one entry matches, which is then the current one.
    bool First(const nstl::string& pattern);
    // Moves to the next match; at the end the walk is closed and the result is false.
    bool Next();
    void Close();
    bool IsOpen() const { return open_; }

    // The folder of the walk, with a trailing separator when not empty.
    const nstl::string& GetFolder() const { return folder_; }
    const nstl::string& GetMask() const { return mask_; }

    // The current match: its name as the disk spells it, and the folder joined with it.
    const nstl::string& GetFileName() const;
    nstl::string GetPath() const;
    bool IsDirectory() const;
    bool IsReadOnly() const;
    uint64_t GetSize() const;
    // Last write, seconds since 1970.
    int64_t GetWriteTime() const;

private:
    struct Entry {
        nstl::string name;
        bool directory = false;
        bool readOnly = false;
        uint64_t size = 0;
        int64_t writeTime = 0;
    };
    const Entry& Current() const;

    nstl::string folder_;
    nstl::string mask_;
    std::vector<Entry> entries_;
    size_t current_ = 0;
    bool open_ = false;
};
