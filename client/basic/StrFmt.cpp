#include "basic/StrFmt.h"

#include "basic/FormatEngine.h"
#include "basic/StrProc.h"
#include "nstl/Report.h"

#include <cinttypes>
#include <cstring>
#include <memory>

namespace StrFmt {
namespace {

constexpr char kSource[] = "StrFmt";
constexpr char kTooLong[] = "StrCpy2: too long strings!";
constexpr unsigned kLineTwoParts = 66;
constexpr unsigned kLineWithSeparator = 51;

// Each thread has its own pair of buffers, made on its first use, so static-form texts of one thread
// are never overwritten by another thread. A static call writes into the buffer that does not hold
// the current text and then makes it current: arguments may be the current text itself, as in
// StrCpy2(root, '/', StrCpy2(folder, '/', name)), without being overwritten while they are read.
class StaticBuffers {
public:
    char* Spare() {
        std::unique_ptr<char[]>& spare = buffers_[1 - current_];
        if (!spare)
            spare = std::make_unique<char[]>(kBufferSize);
        return spare.get();
    }
    const char* Commit() {
        current_ = 1 - current_;
        return buffers_[current_].get();
    }

private:
    std::unique_ptr<char[]> buffers_[2];
    int current_ = 0;
};

StaticBuffers& Static() {
    thread_local StaticBuffers buffers;
    return buffers;
}

// Appends text to a static buffer from position at, cut at kMaxLength; returns the new end.
std::size_t PutStatic(char* buffer, std::size_t at, const char* text) {
    const std::size_t length = text ? std::strlen(text) : 0;
    const std::size_t room = kMaxLength - at;
    const std::size_t n = length < room ? length : room;
    if (n)
        std::memcpy(buffer + at, text, n);
    return at + n;
}

} // namespace

nstl::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    nstl::string result = VFormat(format, args);
    va_end(args);
    return result;
}

nstl::string VFormat(const char* format, va_list args) {
    char buffer[kBufferSize];
    const std::size_t length = Engine::Format(buffer, sizeof buffer, format, args);
    return nstl::string(buffer, length);
}

nstl::wstring FormatW(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    nstl::wstring result = VFormatW(format, args);
    va_end(args);
    return result;
}

nstl::wstring VFormatW(const char16_t* format, va_list args) {
    // 128 KiB would be a lot for the stacks of worker threads; the heap serves as well here.
    auto buffer = std::make_unique<char16_t[]>(kBufferSize);
    const std::size_t length = Engine::Format(buffer.get(), kBufferSize, format, args);
    return nstl::wstring(buffer.get(), length);
}

const char* FormatStatic(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* result = VFormatStatic(format, args);
    va_end(args);
    return result;
}

const char* VFormatStatic(const char* format, va_list args) {
    Engine::Format(Static().Spare(), kBufferSize, format, args);
    return Static().Commit();
}

const char* ClearStatic() {
    Static().Spare()[0] = 0;
    return Static().Commit();
}

const char* CopyStatic(const char* text) {
    char* buffer = Static().Spare();
    buffer[PutStatic(buffer, 0, text)] = 0;
    return Static().Commit();
}

} // namespace StrFmt

const char* StrCpy2(const char* a, const char* b) {
    using namespace StrFmt;
    const std::size_t la = a ? std::strlen(a) : 0;
    const std::size_t lb = b ? std::strlen(b) : 0;
    if (la + lb + 1 > kMaxLength)
        nstl::Report(kSource, kLineTwoParts, kTooLong);
    char* buffer = Static().Spare();
    std::size_t at = PutStatic(buffer, 0, a);
    at = PutStatic(buffer, at, b);
    buffer[at] = 0;
    return Static().Commit();
}

const char* StrCpy2(const char* a, char separator, const char* b) {
    using namespace StrFmt;
    const std::size_t la = a ? std::strlen(a) : 0;
    const std::size_t lb = b ? std::strlen(b) : 0;
    if (la + lb + 2 > kMaxLength)
        nstl::Report(kSource, kLineWithSeparator, kTooLong);
    char* buffer = Static().Spare();
    std::size_t at = PutStatic(buffer, 0, a);
    const char sep[2] = {separator, 0};
    at = PutStatic(buffer, at, sep);
    at = PutStatic(buffer, at, b);
    buffer[at] = 0;
    return Static().Commit();
}

namespace StrProc {

nstl::wstring Int64ToWString(int64_t value) {
    return ToWide(nstl::string(StrFmt::FormatStatic("%" PRId64, value)));
}

nstl::wstring DoubleToWString(double value) {
    return ToWide(nstl::string(StrFmt::FormatStatic("%g", value)));
}

} // namespace StrProc
