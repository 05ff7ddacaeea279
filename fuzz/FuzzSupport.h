#pragma once

// What every fuzz target shares: quiet reports and a check that ends the run as a fault.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// Sends the program's internal reports nowhere: damaged input is reported by design, and millions of
// report lines would drown the fuzzer's own output. Call once, from the entry point.
void QuietReports();

// Ends the process with a message when a promise of the reader was broken; libFuzzer saves the input.
[[noreturn]] void Fail(const char* file, int line, const char* what,
                       const std::string& detail = std::string());

// The input as text (bytes as they are, any zero bytes too).
inline std::string Text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A folder of the process's own (memory-backed where the system has /dev/shm: targets that write files
// sync them), made on first use and removed with everything in it when the process ends.
const std::string& ScratchFolder();

// True when a path taken from outside stays inside the folder it is read into: relative, no part "..",
// no drive prefix ("C:"). Both separators count.
bool StaysInside(const std::string& path);

} // namespace fuzz_support

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::fuzz_support::Fail(__FILE__, __LINE__, #condition);                                            \
    } while (false)

// The same with the value that broke it, printed as text.
#define FUZZ_CHECK_SHOW(condition, detail)                                                                   \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::fuzz_support::Fail(__FILE__, __LINE__, #condition, detail);                                    \
    } while (false)

namespace fuzz_support {

// A path from outside put through the program's own confinement below `root`: when the confinement
// accepts it, the joined path must lie strictly below the root and climb nowhere. Breaks the run
// otherwise; answers whether the path was accepted.
bool CheckConfined(const std::string& root, const std::string& path);

} // namespace fuzz_support
