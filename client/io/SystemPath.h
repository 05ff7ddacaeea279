#pragma once

#include <string>

// The one place where a path of the program's own form (UTF-16 or UTF-8, either separator) becomes the
// form the system calls take: UTF-8 with '/' as the only separator.
namespace SystemPath {

std::string FromNarrow(const char* path);
std::string FromWide(const char16_t* path);

} // namespace SystemPath
