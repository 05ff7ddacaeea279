#pragma once

// The launcher's own strings: `nstl::string` (8-bit, UTF-8) and `nstl::wstring` (UTF-16 code units).
// A string is three pointers (begin, end, limit); the text is always NUL-terminated at `end`, so the
// buffer holds capacity + 1 characters. Nothing throws: a position outside the text is reported as
// "Getting out of bounds" and the operation is clipped to the text.
//
// Buffer sizes follow fixed rules that other code (and its tests) rely on:
//   - a default string allocates 8 characters;
//   - a string built from a text, a range or a copy allocates exactly length + 1;
//   - appending doubles the capacity whenever the buffer is full (1 for an empty one);
//   - `Reserve` always reallocates, to max(length, n) + 1.

#include "nstl/Report.h"

#include <cctype>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <new>
#include <string_view>

namespace nstl {

namespace string_detail {
inline constexpr const char kSource[] = "nstl/nstring.h";
inline constexpr const char kOutOfBounds[] = "Getting out of bounds";

// Lines of the reports, one per checked operation.
inline constexpr unsigned kLineIndexConst = 372;
inline constexpr unsigned kLineIndex = 377;
inline constexpr unsigned kLineErase = 705;
inline constexpr unsigned kLineSubstr = 954;
inline constexpr unsigned kLineCompareString = 966;
inline constexpr unsigned kLineCompareText = 987;

inline void ReportOutOfBounds(unsigned line) {
    Report(kSource, line, kOutOfBounds);
}

template <class Ch>
std::size_t TextLength(const Ch* text) {
    if (!text)
        return 0;
    const Ch* p = text;
    while (*p)
        ++p;
    return static_cast<std::size_t>(p - text);
}

// Compares as the C library's strncmp / 16-bit wcsncmp do: by unsigned code unit, stopping at a NUL.
template <class Ch>
int CompareUnits(const Ch* a, const Ch* b, std::size_t n) {
    using Unit = std::make_unsigned_t<Ch>;
    for (std::size_t i = 0; i < n; ++i) {
        const Unit ca = static_cast<Unit>(a[i]);
        const Unit cb = static_cast<Unit>(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}
} // namespace string_detail

template <class Ch>
class basic_string {
public:
    using value_type = Ch;
    using size_type = std::size_t;
    using iterator = Ch*;
    using const_iterator = const Ch*;
    using view_type = std::basic_string_view<Ch>;
    static constexpr size_type npos = static_cast<size_type>(-1);

    basic_string() { Allocate(8); }
    basic_string(const Ch* text) { InitFrom(text, string_detail::TextLength(text)); }
    basic_string(const Ch* text, size_type length) { InitFrom(text, text ? length : 0); }
    basic_string(const Ch* first, const Ch* last) {
        InitFrom(first, first && last > first ? static_cast<size_type>(last - first) : 0);
    }
    explicit basic_string(view_type text) { InitFrom(text.data(), text.size()); }
    basic_string(size_type count, Ch c) {
        Allocate(count + 1);
        for (size_type i = 0; i < count; ++i)
            begin_[i] = c;
        end_ = begin_ + count;
        *end_ = Ch();
    }
    basic_string(const basic_string& other) { InitFrom(other.begin_, other.size()); }
    ~basic_string() { ::operator delete(begin_); }

    basic_string& operator=(const basic_string& other) {
        assign(other.begin_, other.end_);
        return *this;
    }
    basic_string& operator=(const Ch* text) {
        assign(text, text + string_detail::TextLength(text));
        return *this;
    }
    basic_string& operator=(view_type text) {
        assign(text.data(), text.data() + text.size());
        return *this;
    }

    // Overwrites the existing characters in place; a longer source grows the buffer by the append
    // rule, a shorter one keeps the buffer.
    void assign(const Ch* first, const Ch* last);
    void assign(const Ch* text, size_type length) { assign(text, text + length); }
    void assign(const Ch* text) { assign(text, text + string_detail::TextLength(text)); }

    // The range's characters, each through the C library's `tolower` (narrow strings only).
    void AssignLower(const Ch* first, const Ch* last) requires(sizeof(Ch) == 1);

    // Always reallocates, to max(length, n) + 1 characters.
    void Reserve(size_type n);
    void reserve(size_type n) { Reserve(n); }

    void push_back(Ch c) {
        if (end_ + 1 == limit_)
            Grow(1);
        *end_++ = c;
        *end_ = Ch();
    }
    void append(const Ch* first, const Ch* last);
    void append(const Ch* text, size_type length) { append(text, text + length); }
    void append(const Ch* text) { append(text, text + string_detail::TextLength(text)); }
    void append(const basic_string& other) { append(other.begin_, other.end_); }
    void append(view_type text) { append(text.data(), text.data() + text.size()); }
    void append(size_type count, Ch c);

    basic_string& operator+=(Ch c) {
        push_back(c);
        return *this;
    }
    basic_string& operator+=(const Ch* text) {
        append(text);
        return *this;
    }
    basic_string& operator+=(const basic_string& other) {
        append(other);
        return *this;
    }
    basic_string& operator+=(view_type text) {
        append(text);
        return *this;
    }

    // Inserts before pos (clipped to the length); the buffer grows by the append-n rule.
    void insert(size_type pos, const Ch* text, size_type length);
    void insert(size_type pos, const Ch* text) { insert(pos, text, string_detail::TextLength(text)); }
    void insert(size_type pos, const basic_string& other) { insert(pos, other.begin_, other.size()); }

    // Cuts, or extends with copies of c; the buffer is kept when it is large enough.
    void resize(size_type n, Ch c = Ch());
    // Empties the text and keeps the buffer.
    void clear() {
        end_ = begin_;
        *end_ = Ch();
    }
    void pop_back() {
        if (end_ != begin_)
            *--end_ = Ch();
    }
    void swap(basic_string& other) noexcept {
        std::swap(begin_, other.begin_);
        std::swap(end_, other.end_);
        std::swap(limit_, other.limit_);
    }

    size_type size() const { return static_cast<size_type>(end_ - begin_); }
    size_type length() const { return size(); }
    size_type capacity() const { return static_cast<size_type>(limit_ - begin_) - 1; }
    bool empty() const { return end_ == begin_; }
    const Ch* c_str() const { return begin_; }
    const Ch* data() const { return begin_; }
    Ch* data() { return begin_; }
    iterator begin() { return begin_; }
    iterator end() { return end_; }
    const_iterator begin() const { return begin_; }
    const_iterator end() const { return end_; }
    const_iterator cbegin() const { return begin_; }
    const_iterator cend() const { return end_; }
    view_type view() const { return view_type(begin_, size()); }
    Ch back() const { return empty() ? Ch() : end_[-1]; }
    Ch front() const { return *begin_; }

    // Checked access: an index outside [0, length) is reported; reading it then gives the
    // terminating NUL and writing it goes to a scratch character, never outside the buffer.
    const Ch& operator[](std::ptrdiff_t index) const {
        if (index < 0 || index >= static_cast<std::ptrdiff_t>(size())) {
            string_detail::ReportOutOfBounds(string_detail::kLineIndexConst);
            return *end_;
        }
        return begin_[index];
    }
    Ch& operator[](std::ptrdiff_t index) {
        if (index < 0 || index >= static_cast<std::ptrdiff_t>(size())) {
            string_detail::ReportOutOfBounds(string_detail::kLineIndex);
            static thread_local Ch scratch;
            scratch = Ch();
            return scratch;
        }
        return begin_[index];
    }

    // min(count, length - pos) characters from pos; pos > length is reported and gives "".
    basic_string Substr(size_type pos, size_type count = npos) const;
    basic_string substr(size_type pos, size_type count = npos) const { return Substr(pos, count); }
    // Removes min(count, length - pos) characters at pos; pos > length is reported and removes nothing.
    void Erase(size_type pos, size_type count = npos);
    void erase(size_type pos, size_type count = npos) { Erase(pos, count); }

    // Index of the first occurrence of a NUL-terminated text at or after pos; -1 when absent or
    // when pos + the text's length exceeds the length.
    int Find(const Ch* text, size_type pos = 0) const;
    int Find(const basic_string& text, size_type pos = 0) const;
    int Find(Ch c, size_type pos = 0) const;
    // Index of the last occurrence of c, -1 when absent.
    int FindLast(Ch c) const;
    // Index of the first character at or after pos that is one of the n characters of set; -1 when
    // pos >= length or none matches.
    int FindFirstOf(const Ch* set, size_type n, size_type pos = 0) const;
    int FindFirstOf(const Ch* set, size_type pos = 0) const {
        return FindFirstOf(set, string_detail::TextLength(set), pos);
    }

    // Compares count characters at pos (clipped to the text) with another text, in the manner of
    // wcsncmp; when the compared characters agree, the shorter side is the smaller.
    int Compare(size_type pos, size_type count, const basic_string& other) const;
    int Compare(size_type pos, size_type count, const Ch* text) const;
    int compare(const basic_string& other) const { return CompareRange(0, npos, other.begin_, other.size()); }

    // 0 when equal to the NUL-terminated text, 1 otherwise.
    int NotEqual(const Ch* text) const { return Equal(text) ? 0 : 1; }
    bool Equal(const Ch* text) const {
        const size_type n = string_detail::TextLength(text);
        return n == size() && (n == 0 || string_detail::CompareUnits(begin_, text, n) == 0);
    }

    friend bool operator==(const basic_string& a, const basic_string& b) {
        return a.size() == b.size() && std::char_traits<Ch>::compare(a.begin_, b.begin_, a.size()) == 0;
    }
    friend bool operator==(const basic_string& a, const Ch* b) {
        return a.view() == view_type(b ? b : a.end_);
    }
    friend bool operator==(const basic_string& a, view_type b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const basic_string& a, const basic_string& b) {
        const int r = a.view().compare(b.view());
        return r < 0   ? std::strong_ordering::less
               : r > 0 ? std::strong_ordering::greater
                       : std::strong_ordering::equal;
    }

    // Concatenation allocates exactly the sum of the lengths + 1, then appends both parts.
    friend basic_string operator+(const basic_string& a, const basic_string& b) {
        return Concat(a.begin_, a.size(), b.begin_, b.size());
    }
    friend basic_string operator+(const Ch* a, const basic_string& b) {
        return Concat(a, string_detail::TextLength(a), b.begin_, b.size());
    }
    friend basic_string operator+(const basic_string& a, const Ch* b) {
        return Concat(a.begin_, a.size(), b, string_detail::TextLength(b));
    }
    friend basic_string operator+(const basic_string& a, Ch b) { return Concat(a.begin_, a.size(), &b, 1); }

private:
    struct Uninitialised {};
    explicit basic_string(Uninitialised) {}

    static basic_string Concat(const Ch* a, size_type na, const Ch* b, size_type nb) {
        basic_string result{Uninitialised{}};
        result.Allocate(na + nb + 1);
        result.append(a, a + na);
        result.append(b, b + nb);
        return result;
    }

    void Allocate(size_type chars) {
        begin_ = static_cast<Ch*>(::operator new(chars * sizeof(Ch)));
        end_ = begin_;
        limit_ = begin_ + chars;
        *end_ = Ch();
    }
    void InitFrom(const Ch* text, size_type length) {
        Allocate(length + 1);
        if (length)
            std::memcpy(begin_, text, length * sizeof(Ch));
        end_ = begin_ + length;
        *end_ = Ch();
    }
    // The growth step of every append: the capacity doubles, an empty one becomes at least `least`.
    void Grow(size_type least) {
        const size_type len = size();
        const size_type step = len > least ? len : least;
        Reserve(step > kMaxLength - len ? kMaxLength + 1 : len + step);
    }
    bool Owns(const Ch* p) const { return p >= begin_ && p < limit_; }
    int CompareRange(size_type pos, size_type count, const Ch* other, size_type otherLength) const;

    // The longest text a buffer can hold, its terminator and byte count included.
    static constexpr size_type kMaxLength = static_cast<size_type>(PTRDIFF_MAX) / sizeof(Ch) - 1;

    Ch* begin_ = nullptr;
    Ch* end_ = nullptr;
    Ch* limit_ = nullptr;
};

using string = basic_string<char>;
using wstring = basic_string<char16_t>;

// Position of the first occurrence of [first2, last2) inside [first1, last1), or last1 when absent.
template <class Ch>
const Ch* Search(const Ch* first1, const Ch* last1, const Ch* first2, const Ch* last2) {
    if (first2 == last2)
        return first1;
    const std::ptrdiff_t n = last2 - first2;
    for (const Ch* p = first1; last1 - p >= n; ++p) {
        if (std::char_traits<Ch>::compare(p, first2, static_cast<std::size_t>(n)) == 0)
            return p;
    }
    return last1;
}

// ---- implementation ----

template <class Ch>
void basic_string<Ch>::Reserve(size_type n) {
    const size_type len = size();
    const size_type want = len > n ? len : n;
    // Beyond this the byte count of the buffer would wrap round to a small block that the copy below
    // overruns; such a size fails as exhausted memory does.
    if (want > kMaxLength)
        throw std::bad_alloc();
    const size_type chars = want + 1;
    Ch* fresh = static_cast<Ch*>(::operator new(chars * sizeof(Ch)));
    std::memcpy(fresh, begin_, (len + 1) * sizeof(Ch));
    ::operator delete(begin_);
    begin_ = fresh;
    end_ = fresh + len;
    limit_ = fresh + chars;
}

template <class Ch>
void basic_string<Ch>::append(const Ch* first, const Ch* last) {
    if (!first || last <= first)
        return;
    if (Owns(first)) {
        // A growth step would free the source: take a copy first.
        const basic_string copy(first, last);
        append(copy.begin_, copy.end_);
        return;
    }
    while (first != last) {
        if (end_ + 1 == limit_)
            Grow(1);
        // Fill what the buffer holds at once; the result equals appending one by one.
        size_type room = static_cast<size_type>(limit_ - end_) - 1;
        const size_type left = static_cast<size_type>(last - first);
        if (room > left)
            room = left;
        std::memcpy(end_, first, room * sizeof(Ch));
        end_ += room;
        first += room;
    }
    *end_ = Ch();
}

template <class Ch>
void basic_string<Ch>::append(size_type count, Ch c) {
    if (count > capacity() - size())
        Grow(count);
    for (size_type i = 0; i < count; ++i)
        *end_++ = c;
    *end_ = Ch();
}

template <class Ch>
void basic_string<Ch>::assign(const Ch* first, const Ch* last) {
    if (!first || last <= first) {
        clear();
        return;
    }
    if (Owns(first) && first != begin_) {
        const basic_string copy(first, last);
        assign(copy.begin_, copy.end_);
        return;
    }
    const size_type n = static_cast<size_type>(last - first);
    const size_type len = size();
    const size_type inPlace = n < len ? n : len;
    if (first != begin_)
        std::memmove(begin_, first, inPlace * sizeof(Ch));
    end_ = begin_ + inPlace;
    *end_ = Ch();
    if (n > len)
        append(first + len, last);
}

template <class Ch>
void basic_string<Ch>::AssignLower(const Ch* first, const Ch* last) requires(sizeof(Ch) == 1) {
    if (Owns(first)) {
        const basic_string copy(first, last);
        AssignLower(copy.begin_, copy.end_);
        return;
    }
    const size_type n = first && last > first ? static_cast<size_type>(last - first) : 0;
    resize(n);
    for (size_type i = 0; i < n; ++i)
        begin_[i] = static_cast<Ch>(std::tolower(static_cast<unsigned char>(first[i])));
}

template <class Ch>
void basic_string<Ch>::insert(size_type pos, const Ch* text, size_type length) {
    if (!text || length == 0)
        return;
    if (Owns(text)) {
        const basic_string copy(text, length);
        insert(pos, copy.begin_, length);
        return;
    }
    const size_type len = size();
    if (pos > len)
        pos = len;
    if (length > capacity() - len)
        Grow(length);
    std::memmove(begin_ + pos + length, begin_ + pos, (len - pos + 1) * sizeof(Ch));
    std::memcpy(begin_ + pos, text, length * sizeof(Ch));
    end_ += length;
}

template <class Ch>
void basic_string<Ch>::resize(size_type n, Ch c) {
    const size_type len = size();
    if (n <= len) {
        end_ = begin_ + n;
        *end_ = Ch();
    } else {
        append(n - len, c);
    }
}

template <class Ch>
basic_string<Ch> basic_string<Ch>::Substr(size_type pos, size_type count) const {
    const size_type len = size();
    if (pos > len) {
        string_detail::ReportOutOfBounds(string_detail::kLineSubstr);
        return basic_string(begin_, size_type(0));
    }
    const size_type n = count < len - pos ? count : len - pos;
    return basic_string(begin_ + pos, n);
}

template <class Ch>
void basic_string<Ch>::Erase(size_type pos, size_type count) {
    const size_type len = size();
    if (pos > len) {
        string_detail::ReportOutOfBounds(string_detail::kLineErase);
        return;
    }
    const size_type n = count < len - pos ? count : len - pos;
    std::memmove(begin_ + pos, begin_ + pos + n, (len - pos - n + 1) * sizeof(Ch));
    end_ -= n;
}

template <class Ch>
int basic_string<Ch>::Find(const Ch* text, size_type pos) const {
    const size_type n = string_detail::TextLength(text);
    const size_type len = size();
    if (pos > len || n > len - pos)
        return -1;
    const Ch* hit = Search(begin_ + pos, end_, text, text + n);
    return hit == end_ && n != 0 ? -1 : static_cast<int>(hit - begin_);
}

template <class Ch>
int basic_string<Ch>::Find(const basic_string& text, size_type pos) const {
    const size_type n = text.size();
    const size_type len = size();
    if (pos > len || n > len - pos)
        return -1;
    const Ch* hit = Search<Ch>(begin_ + pos, end_, text.begin_, text.end_);
    return hit == end_ && n != 0 ? -1 : static_cast<int>(hit - begin_);
}

template <class Ch>
int basic_string<Ch>::Find(Ch c, size_type pos) const {
    for (const Ch* p = begin_ + (pos < size() ? pos : size()); p < end_; ++p) {
        if (*p == c)
            return static_cast<int>(p - begin_);
    }
    return -1;
}

template <class Ch>
int basic_string<Ch>::FindLast(Ch c) const {
    for (const Ch* p = end_; p != begin_;) {
        if (*--p == c)
            return static_cast<int>(p - begin_);
    }
    return -1;
}

template <class Ch>
int basic_string<Ch>::FindFirstOf(const Ch* set, size_type n, size_type pos) const {
    if (pos >= size())
        return -1;
    for (const Ch* p = begin_ + pos; p < end_; ++p) {
        for (size_type i = 0; i < n; ++i) {
            if (set[i] == *p)
                return static_cast<int>(p - begin_);
        }
    }
    return -1;
}

template <class Ch>
int basic_string<Ch>::CompareRange(size_type pos, size_type count, const Ch* other,
                                   size_type otherLength) const {
    const size_type len = size();
    if (pos > len)
        pos = len;
    if (count > len - pos)
        count = len - pos;
    const size_type n = count < otherLength ? count : otherLength;
    const int r = string_detail::CompareUnits(begin_ + pos, other, n);
    if (r != 0)
        return r;
    if (count < otherLength)
        return -1;
    return count > otherLength ? 1 : 0;
}

template <class Ch>
int basic_string<Ch>::Compare(size_type pos, size_type count, const basic_string& other) const {
    if (pos > size())
        string_detail::ReportOutOfBounds(string_detail::kLineCompareString);
    return CompareRange(pos, count, other.begin_, other.size());
}

template <class Ch>
int basic_string<Ch>::Compare(size_type pos, size_type count, const Ch* text) const {
    if (pos > size())
        string_detail::ReportOutOfBounds(string_detail::kLineCompareText);
    return CompareRange(pos, count, text, string_detail::TextLength(text));
}

// Readable output for logs and test failures; wide texts are written as UTF-8.
std::ostream& operator<<(std::ostream& out, const string& text);
std::ostream& operator<<(std::ostream& out, const wstring& text);

} // namespace nstl

template <class Ch>
struct std::hash<nstl::basic_string<Ch>> {
    std::size_t operator()(const nstl::basic_string<Ch>& s) const noexcept {
        return std::hash<std::basic_string_view<Ch>>()(s.view());
    }
};
