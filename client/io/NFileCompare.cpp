#include "io/NFile.h"

namespace NFile {

namespace {

// Letters compare ignoring ASCII case; bytes of multi-byte characters compare as they are.
inline unsigned char Upper(char c) {
    const auto u = (unsigned char)c;
    return u >= 'a' && u <= 'z' ? (unsigned char)(u - 'a' + 'A') : u;
}

inline bool SameChar(char a, char b) {
    if (IsSeparator(a) || IsSeparator(b))
        return IsSeparator(a) && IsSeparator(b);
    return Upper(a) == Upper(b);
}

// The start of the next character of a UTF-8 text, so "?" and "*" take whole characters.
inline const char* NextChar(const char* p) {
    ++p;
    while ((((unsigned char)*p) & 0xC0) == 0x80)
        ++p;
    return p;
}

} // namespace

bool PathRangeEqual(const nstl::string& a, int aPos, const nstl::string& b, int bPos, int length) {
    if (aPos < 0 || bPos < 0 || length < 0)
        return false;
    if (size_t(aPos) + size_t(length) > a.size() || size_t(bPos) + size_t(length) > b.size())
        return false;
    for (int i = 0; i < length; ++i) {
        if (!SameChar(a.data()[aPos + i], b.data()[bPos + i]))
            return false;
    }
    return true;
}

bool IsPathPrefix(const nstl::string& path, const nstl::string& folder, bool recursive) {
    if (folder.size() >= path.size())
        return false;
    size_t rest = 0;
    if (!folder.empty()) {
        if (!PathRangeEqual(path, 0, folder, 0, int(folder.size())))
            return false;
        rest = folder.size();
        if (!IsSeparator(folder.back())) {
            if (!IsSeparator(path.data()[rest]))
                return false;
            ++rest;
        }
    }
    if (recursive)
        return true;
    // A direct child: no separator before the rest's last character (a trailing one marks a folder).
    const int separator = FindSeparatorFrom(int(rest), path);
    return separator < 0 || size_t(separator) == path.size() - 1;
}

bool PathLess(const nstl::string& a, const nstl::string& b) {
    const size_t shorter = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < shorter; ++i) {
        const char ca = a.data()[i];
        const char cb = b.data()[i];
        const bool sa = IsSeparator(ca);
        const bool sb = IsSeparator(cb);
        if (sa && sb)
            continue;
        if (sa)
            return HasSeparatorFrom(int(i), b);
        if (sb)
            return !HasSeparatorFrom(int(i), a);
        const unsigned char ua = Upper(ca);
        const unsigned char ub = Upper(cb);
        if (ua == ub)
            continue;
        const bool aGoesDeeper = HasSeparatorFrom(int(i), a);
        const bool bGoesDeeper = HasSeparatorFrom(int(i), b);
        if (aGoesDeeper != bGoesDeeper)
            return bGoesDeeper;
        return ua < ub;
    }
    return a.size() < b.size();
}

bool WildcardMatch(const char* mask, const char* name, bool exactCase) {
    if (!mask || !name)
        return false;
    const char* m = mask;
    const char* n = name;
    const char* starMask = nullptr; // the mask just after the last "*"
    const char* starName = nullptr; // where that "*" stopped absorbing
    while (*n) {
        if (*m == '*') {
            while (*m == '*')
                ++m;
            if (!*m)
                return true;
            starMask = m;
            starName = n;
            continue;
        }
        if (*m == '?') {
            ++m;
            n = NextChar(n);
            continue;
        }
        if (*m && (exactCase ? *m == *n : Upper(*m) == Upper(*n))) {
            ++m;
            ++n;
            continue;
        }
        if (!starMask)
            return false;
        // Let the last "*" take one more character and try again from there.
        starName = NextChar(starName);
        m = starMask;
        n = starName;
    }
    while (*m == '*')
        ++m;
    return !*m;
}

} // namespace NFile
