// Finding the next byte that a text form writes differently: the escaped
// paths of the files, the paths shown to the user and the quoted texts of the
// transcript. Each form escapes a range of low bytes and a few others, and
// each is used once per file walked, so the search goes sixteen bytes at a
// time where the processor can.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Whether c lies in First..Last or is one of Extra. A range whose Last is
// below its First goes on past 0xFF round to Last: 0x7F..0x1F takes DEL,
// every byte from 0x80 and the bytes up to 0x1F.
template <unsigned char First, unsigned char Last, char... Extra>
constexpr bool is_special_byte(unsigned char c) {
    return static_cast<unsigned char>(c - First) <= static_cast<unsigned char>(Last - First) ||
           ((c == static_cast<unsigned char>(Extra)) || ...);
}

// The first byte at or after at that is_special_byte takes, or text.size().
template <unsigned char First, unsigned char Last, char... Extra>
size_t next_special_byte(std::string_view text, size_t at) {
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(static_cast<char>(First));
    const __m128i span = _mm_set1_epi8(static_cast<char>(Last - First));
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        // v - First <= Last - First, unsigned: v lies in the range.
        const __m128i offset = _mm_sub_epi8(v, first);
        __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset);
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Extra)))), ...);
        const int found = _mm_movemask_epi8(hit);
        if (found != 0)
            return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(found)));
    }
#endif
    while (at < text.size() &&
           !is_special_byte<First, Last, Extra...>(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

// Appends c as a backslash and three octal digits (a space is \040).
inline void append_octal_escape(std::string& out, unsigned char c) {
    const char escape[4] = {'\\', static_cast<char>('0' + (c >> 6)),
                            static_cast<char>('0' + ((c >> 3) & 7)),
                            static_cast<char>('0' + (c & 7))};
    out.append(escape, sizeof escape);
}
