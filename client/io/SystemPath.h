#pragma once

#include "nstl/String.h"

#include <string>

// A path as the program's own code gives it (UTF-16 or UTF-8, either separator) turned into the form the
// system calls take: UTF-8 with '/' as the only separator. This is the one place where that happens;
// the stream and file classes take their paths as this type. Existing folders and files are found
// whatever the letter case of the name given.
class SystemPath {
public:
    SystemPath(const char* narrow);
    SystemPath(const char16_t* wide);
    SystemPath(const nstl::string& narrow);
    SystemPath(const nstl::wstring& wide);

    // The caller gave a null pointer in place of a name.
    bool IsNull() const { return null_; }
    bool IsWide() const { return wide_; }
    bool IsEmpty() const { return path_.empty(); }
    const char* c_str() const { return path_.c_str(); }
    const std::string& str() const { return path_; }

private:
    void FromNarrow(const char* text, std::size_t length);
    void FromWide(const char16_t* text, std::size_t length);
    void ResolveOnDisk();

    std::string path_;
    bool null_ = false;
    bool wide_ = false;
};
