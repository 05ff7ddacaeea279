#pragma once

// Finds a launcher program's own version text in its bytes: the text behind the version mark
// (launcher/step/VersionMark.h) up to its NUL. Fed block by block, so that it reads the very bytes that
// are digested for the program's signed record.

#include "nstl/String.h"

#include <cstddef>
#include <string>

class LauncherVersionMarkReader {
public:
    void Feed(const char* data, std::size_t length);
    // The version text; empty when the bytes carry no mark, or marks that name different versions.
    nstl::string Version() const;

private:
    void Scan();

    std::string window_; // the bytes not yet scanned, from a mark that still lacks its end
    std::string found_;
    bool conflicting_ = false;
};

// The whole file through the reader; empty when it cannot be read.
nstl::string ReadLauncherVersionMark(const nstl::string& path);
