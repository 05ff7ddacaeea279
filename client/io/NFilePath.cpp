/*
 * Works on paths as text alone and never asks the disk, so the results hold for files that don't
 * exist. The separator searches at the top carry the folder, name and join functions. Dot removal
 * runs in two steps: the caller sizes an array with CountComponents, then Collapse fills it with
 * the surviving components and returns the unmatched climbs. CollapseDots writes those climbs out
 * again, while StaysInsideRoot treats a single one as a refusal.
 */
#include "io/NFile.h"
#include "nstl/Vector.h"

namespace NFile {

namespace {

// Splits the path into its non-empty components (begin, end) pairs.
template <class Visit>
void ForEachComponent(const nstl::string& path, Visit visit) {
    const char* p = path.begin();
    const char* end = path.end();
    while (p != end) {
        while (p != end && IsSeparator(*p))
            ++p;
        const char* start = p;
        while (p != end && !IsSeparator(*p))
            ++p;
        // Trailing separators leave an empty range here, so "/a//b/" visits just "a" and "b".
        if (p != start)
            visit(start, p);
    }
}

bool IsDotDot(const char* begin, const char* end) {
    return end - begin == 2 && begin[0] == '.' && begin[1] == '.';
}
bool IsDot(const char* begin, const char* end) {
    return end - begin == 1 && begin[0] == '.';
}

// Points into the path it was split from, so it is valid only while that string lives unchanged.
struct Component {
    const char* begin;
    const char* end;
};

// The components left after removing "name/.." pairs, and the ".." steps that climb above the start.
int Collapse(const nstl::string& path, Component* out, int& count) {
    count = 0;
    // There is no bounds check: out needs room for CountComponents(path) entries, counted by the
    // same splitter.
    ForEachComponent(path, [&](const char* b, const char* e) { out[count++] = {b, e}; });
    int pending = 0;
    int kept = count;
    // Walk from the last component to the first, compacting the survivors at the back.
    for (int i = count - 1; i >= 0; --i) {
        if (IsDotDot(out[i].begin, out[i].end)) {
            ++pending;
        } else if (IsDot(out[i].begin, out[i].end)) {
            // "." names no folder, so a ".." after it climbs past it.
            out[--kept] = out[i];
        } else if (pending > 0) {
            // Going backwards, a pending ".." cancels the nearest name before it. For
            // "a/b/../../../c", "c" survives, three steps become pending, "b" and "a" use up two,
            // and 1 is returned.
            --pending;
        } else {
            out[--kept] = out[i];
        }
    }
    // Move the survivors to the front.
    const int survivors = count - kept;
    // Ascending order is safe for the overlapping ranges, as the source index is never below the
    // target.
    for (int i = 0; i < survivors; ++i)
        out[i] = out[kept + i];
    count = survivors;
    return pending;
}

int CountComponents(const nstl::string& path) {
    int count = 0;
    ForEachComponent(path, [&](const char*, const char*) { ++count; });
    return count;
}

} // namespace

int FindLastSeparator(const nstl::string& path) {
    for (int i = int(path.size()) - 1; i >= 0; --i) {
        if (IsSeparator(path.data()[i]))
            return i;
    }
    return -1;
}

// A negative position searches from the start; one past the end finds nothing.
int FindSeparatorFrom(int pos, const nstl::string& path) {
    for (int i = pos < 0 ? 0 : pos; i < int(path.size()); ++i) {
        if (IsSeparator(path.data()[i]))
            return i;
    }
    return -1;
}

bool HasSeparatorFrom(int pos, const nstl::string& path) {
    return FindSeparatorFrom(pos, path) >= 0;
}

// The last separator decides for a mixed path, and a path without one gets the backslash.
char GetSeparatorStyle(const nstl::string& path) {
    const int last = FindLastSeparator(path);
    return last < 0 ? '\\' : path.data()[last];
}

bool IsRelative(const nstl::string& path) {
    // A lone "/" is the root: the separator test comes before the length test.
    if (!path.empty() && IsSeparator(path.data()[0]))
        return false;
    if (path.size() < 2)
        return true;
    // Any colon in second place counts as a drive, so "C:name" is not relative either.
    return path.data()[1] != ':';
}

void ReplaceChar(nstl::string& path, char from, char to) {
    for (char& c : path) {
        if (c == from)
            c = to;
    }
}

void ToForwardSlashes(nstl::string& out, const nstl::string& path) {
    out = path;
    ReplaceChar(out, '\\', '/');
}

// An empty path stays empty, since adding a separator would turn it into the root.
void AddTrailingSeparator(nstl::string& path, char separator) {
    if (!path.empty() && !IsSeparator(path.back()))
        path.push_back(separator);
}

// Keeps the final separator, so GetFolder and GetFileName put together give the path back:
// "a/b.txt" splits into "a/" and "b.txt".
nstl::string GetFolder(const nstl::string& path) {
    const int last = FindLastSeparator(path);
    return last < 0 ? nstl::string() : nstl::string(path.data(), size_t(last + 1));
}

nstl::string GetFileName(const nstl::string& path) {
    const int last = FindLastSeparator(path);
    return last < 0 ? path : nstl::string(path.data() + last + 1, path.end());
}

nstl::string JoinPaths(const nstl::string& a, const nstl::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    const bool aEnds = IsSeparator(a.back());
    const bool bStarts = IsSeparator(b.front());
    nstl::string joined;
    joined.reserve(a.size() + b.size() + 1);
    joined.append(a);
    if (aEnds && bStarts) {
        // Only one of the two meeting separators is dropped: "a/" and "/b" give "a/b".
        joined.append(b.data() + 1, b.end());
    } else {
        if (!aEnds && !bStarts)
            joined.push_back(FindLastSeparator(a) >= 0 ? GetSeparatorStyle(a) : GetSeparatorStyle(b));
        joined.append(b);
    }
    return joined;
}

nstl::string CollapseDots(const nstl::string& path, char separator) {
    const bool absolute = !path.empty() && IsSeparator(path.front());
    // The extra element keeps the array non-empty for a path without components.
    nstl::vector<Component> parts(size_t(CountComponents(path)) + 1);
    int count = 0;
    const int climbs = Collapse(path, parts.data(), count);

    nstl::string result;
    result.reserve(path.size());
    // Nothing lies above the root, so climbs are dropped there: "/../a" becomes "/a", while "../a"
    // keeps its step. A trailing separator is not kept in either case.
    if (absolute) {
        result.push_back(separator);
    } else {
        for (int i = 0; i < climbs; ++i) {
            result.append("..");
            result.push_back(separator);
        }
    }
    for (int i = 0; i < count; ++i) {
        if (i != 0)
            result.push_back(separator);
        result.append(parts[i].begin, parts[i].end);
    }
    // "a/.." of a relative path leaves nothing; "../.." keeps its separator only between steps.
    if (!absolute && count == 0 && climbs > 0)
        result.pop_back();
    return result;
}

void CollapseDotsIfAny(nstl::string& path) {
    // This also matches names such as "a..b", which Collapse keeps because only a component of
    // exactly two dots climbs. Without a match the path stays untouched, doubled separators
    // included.
    if (path.Find("..") >= 0)
        path = CollapseDots(path, GetSeparatorStyle(path));
}

bool StaysInsideRoot(const nstl::string& root, const nstl::string& path, nstl::string* full) {
    if (path.empty() || !IsRelative(path))
        return false;
    for (char c : path) {
        if (c == '\0')
            return false;
    }
    nstl::vector<Component> parts(size_t(CountComponents(path)) + 1);
    int count = 0;
    // Climbs that names before them cancel are fine: "a/../b" passes as "b", but "a/../../b"
    // leaves one over and is refused.
    if (Collapse(path, parts.data(), count) > 0)
        return false;

    const char separator = FindLastSeparator(root) >= 0 ? GetSeparatorStyle(root) : '/';
    nstl::string inside;
    for (int i = 0; i < count; ++i) {
        if (IsDot(parts[i].begin, parts[i].end))
            continue;
        if (!inside.empty())
            inside.push_back(separator);
        inside.append(parts[i].begin, parts[i].end);
    }
    if (inside.empty())
        return false; // the root itself, not something inside it
    if (full) {
        // The result is built in locals and assigned last, so full may be the same string as root
        // or path, and it is left alone on every refusal.
        nstl::string joined = root;
        AddTrailingSeparator(joined, separator);
        joined.append(inside);
        *full = joined;
    }
    return true;
}

nstl::string MakeRelative(const nstl::string& path, const nstl::string& base) {
    const size_t lp = path.size();
    const size_t lb = base.size();
    // Letter case and slash direction are ignored for comparing only; the result takes its
    // spelling from path.
    auto fold = [](char c) { return c == '\\' ? '/' : char(std::toupper((unsigned char)c)); };

    size_t i = 0;
    size_t lastCommonSeparator = 0;
    // Tells a shared separator at index 0 from none at all, as both leave lastCommonSeparator at
    // 0.
    bool anyCommonSeparator = false;
    while (i < lp && i < lb && fold(path.data()[i]) == fold(base.data()[i])) {
        if (IsSeparator(path.data()[i])) {
            lastCommonSeparator = i;
            anyCommonSeparator = true;
        }
        ++i;
    }

    // The shared part must end on a component boundary: "C:/Game2" shares "C:/" with "C:/Game", not
    // "C:/Game".
    size_t common;
    if ((i == lb && (i == lp || IsSeparator(path.data()[i]) || (lb && IsSeparator(base.back())))) ||
        (i == lp && (i == lb || IsSeparator(base.data()[i]) || (lp && IsSeparator(path.back()))))) {
        common = i;
    } else {
        common = anyCommonSeparator ? lastCommonSeparator + 1 : 0;
    }

    const char separator = GetSeparatorStyle(path);
    nstl::string result;
    // Each component left in base costs one "..": from "C:/Game" to "C:/Game2" the shared part is
    // "C:/", "Game" is one climb, and the result is "../Game2". Equal paths give an empty string.
    const int climbs = CountComponents(nstl::string(base.data() + common, base.end()));
    for (int k = 0; k < climbs; ++k) {
        result.append("..");
        result.push_back(separator);
    }
    size_t rest = common;
    while (rest < lp && IsSeparator(path.data()[rest]))
        ++rest;
    result.append(path.data() + rest, path.end());
    return result;
}

} // namespace NFile
