/*
 * Reports as wide strings where the process runs: the working folder is asked for on each call,
 * while the program file is resolved once and kept, even if that failed and left it empty.
 */
#include "basic/StrProc.h"
#include "io/NFile.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace NFile {

nstl::wstring GetCurrentDirectoryW() {
    std::string buffer(1024, '\0');
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return nstl::wstring();
        buffer.resize(buffer.size() * 2);
    }
    const size_t length = std::char_traits<char>::length(buffer.c_str());
    return StrProc::ToWide(buffer.c_str(), length);
}

nstl::wstring GetModuleFileName() {
    static std::once_flag once;
    static nstl::wstring path;
    std::call_once(once, [] {
        std::string target(256, '\0');
        for (;;) {
            const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
            if (length < 0)
                return;
            // readlink cuts a long target silently and adds no terminator, so a completely filled
            // buffer may be incomplete and is doubled for another try.
            if (size_t(length) < target.size()) {
                target.resize(size_t(length));
                break;
            }
            target.resize(target.size() * 2);
        }
        // The kernel marks a replaced program file; the name it was started under is what callers want.
        constexpr std::string_view deleted = " (deleted)";
        struct stat info {};
        // A program whose real name ends this way is still found by stat and keeps its full name.
        if (std::string_view(target).ends_with(deleted) && ::stat(target.c_str(), &info) != 0)
            target.resize(target.size() - deleted.size());
        path = StrProc::ToWide(target.data(), target.size());
    });
    return path;
}

} // namespace NFile
