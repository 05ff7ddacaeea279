#pragma once

// Small algorithms of the container library.

#include <cstddef>
#include <cstdint>

namespace nstl {

// First element of the sorted range [first, last) that is not less than value, or last.
inline const std::int32_t* LowerBound(const std::int32_t* first, const std::int32_t* last,
                                      std::int32_t value) {
    std::ptrdiff_t count = last - first;
    while (count > 0) {
        const std::ptrdiff_t half = count / 2;
        const std::int32_t* middle = first + half;
        if (*middle < value) {
            first = middle + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

// Copies [first, last) to out, front to back; returns the end of the output.
template <class T>
T* Copy(const T* first, const T* last, T* out) {
    for (; first != last; ++first, ++out)
        *out = *first;
    return out;
}

// Copies [first, last) so that it ends at outLast, back to front (for overlapping moves upward);
// returns the start of the output.
template <class T>
T* CopyBackward(const T* first, const T* last, T* outLast) {
    while (last != first)
        *--outLast = *--last;
    return outLast;
}

template <class T>
void Fill(T* first, T* last, const T& value) {
    for (; first != last; ++first)
        *first = value;
}

} // namespace nstl
