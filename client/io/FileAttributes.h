#pragma once

// The read-only mark of a file: on this system, the missing owner-write permission bit. And the mark
// that lets a downloaded program run, which no download carries.

#include "nstl/String.h"

namespace NFile {

enum class WriteMark { Missing, ReadOnly, Writable };

// Whether the file (found case-insensitively) exists and carries the owner-write bit.
WriteMark GetWriteMark(const nstl::string& path);
// Adds the owner-write bit, leaving the other bits as they are.
bool AddOwnerWrite(const nstl::string& path);
// Adds the owner-execute bit to a regular file (never through a link), leaving the other bits.
bool AddOwnerExecute(const nstl::string& path);
// Whether the path names a regular file itself, not a link to one.
bool IsPlainFile(const nstl::string& path);

} // namespace NFile
