#pragma once

#include "nstl/String.h"

namespace NVFS {

// The canonical form of a root-relative path ('/' separators, no empty or "." components, "name/.."
// pairs removed), or false when the path would leave the root: a ".." with nothing left to climb out of,
// a leading separator or drive, or a NUL inside. `out` may be `path` itself. An empty path (the root)
// is valid.
bool MakeInsideRelative(const nstl::string& path, nstl::string* out);

} // namespace NVFS
