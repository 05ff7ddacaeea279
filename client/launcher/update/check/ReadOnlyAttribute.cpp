/*
 * Clears a file's read-only mark in two layers: a single attempt that changes the file only when
 * its mark is set, and a loop that repeats the attempt. Clearing and waiting both go through one
 * process-wide ReadOnlyClearing, kept without a lock.
 */
#include "launcher/update/check/ReadOnlyAttribute.h"

#include "io/FileAttributes.h"

#include <thread>
#include <utility>

namespace {

constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kRetryPause{100};

ReadOnlyClearing& Clearing() {
    static ReadOnlyClearing clearing;
    return clearing;
}

bool MakeWritable(const nstl::string& path) {
    const ReadOnlyClearing& clearing = Clearing();
    return clearing.makeWritable ? clearing.makeWritable(path) : NFile::AddOwnerWrite(path);
}

void Pause() {
    const ReadOnlyClearing& clearing = Clearing();
    if (clearing.pause)
        clearing.pause(kRetryPause);
    else
        std::this_thread::sleep_for(kRetryPause);
}

} // namespace

void SetReadOnlyClearing(ReadOnlyClearing clearing) {
    Clearing() = std::move(clearing);
}

bool ClearReadOnlyAttribute(const char* path) {
    if (path == nullptr)
        return false;
    const nstl::string name(path);
    switch (NFile::GetWriteMark(name)) {
    case NFile::WriteMark::Missing:
        return false;
    case NFile::WriteMark::Writable:
        return true;
    case NFile::WriteMark::ReadOnly:
        break;
    }
    return MakeWritable(name);
}

bool ClearReadOnlyWithRetries(const nstl::string& path) {
    // Three attempts mean two pauses: a file that stays read-only fails after about 200 ms of
    // waiting, with no pause after the last attempt. A missing file is retried the same way.
    for (int attempt = 1;; ++attempt) {
        if (ClearReadOnlyAttribute(path.c_str()))
            return true;
        if (attempt == kAttempts)
            return false;
        Pause();
    }
}
