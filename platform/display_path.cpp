#include "platform/display_path.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool is_control(unsigned char c) {
    return (c >= 0x01 && c <= 0x1F) || c == 0x7F;
}

// The first control byte at or after at, or the path's size. The walks show
// every path they visit, so the search goes sixteen bytes at a time where it
// can.
size_t next_control(std::string_view path, size_t at) {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i control_top = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    for (; at + 16 <= path.size(); at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(path.data() + at));
        const __m128i low = _mm_andnot_si128(_mm_cmpeq_epi8(v, zero),
                                             _mm_cmpeq_epi8(_mm_min_epu8(v, control_top), v));
        const int found = _mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(v, del)));
        if (found != 0)
            return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(found)));
    }
#endif
    while (at < path.size() && !is_control(static_cast<unsigned char>(path[at])))
        ++at;
    return at;
}

} // namespace

std::string display_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t plain = 0;;) {
        const size_t i = next_control(path, plain);
        out.append(path.data() + plain, i - plain);
        if (i == path.size())
            break;
        const auto c = static_cast<unsigned char>(path[i]);
        const char escape[4] = {'\\', static_cast<char>('0' + (c >> 6)),
                                static_cast<char>('0' + ((c >> 3) & 7)),
                                static_cast<char>('0' + (c & 7))};
        out.append(escape, sizeof escape);
        plain = i + 1;
    }
    return out;
}

const char* shown_path(const std::string& path, std::string* scratch) {
    if (next_control(path, 0) == path.size())
        return path.c_str();
    *scratch = display_path(path);
    return scratch->c_str();
}
