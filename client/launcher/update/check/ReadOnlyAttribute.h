#pragma once

// Clearing the read-only mark of the game's files before the patch applier replaces them.

#include "nstl/String.h"

#include <chrono>
#include <functional>

// False for a null path, a file that cannot be read, or a read-only file whose mark does not clear;
// true when the file is writable afterwards.
bool ClearReadOnlyAttribute(const char* path);
// ClearReadOnlyAttribute, called up to three times with a pause of 100 ms before each repeat.
bool ClearReadOnlyWithRetries(const nstl::string& path);

// How the mark is cleared and how a repeat waits. An empty function restores its default (the file
// layer's owner-write bit; a sleep). Set before any check runs.
struct ReadOnlyClearing {
    std::function<bool(const nstl::string& path)> makeWritable;
    std::function<void(std::chrono::milliseconds)> pause;
};
void SetReadOnlyClearing(ReadOnlyClearing clearing);
