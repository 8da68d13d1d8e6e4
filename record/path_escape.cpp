#include "record/path_escape.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool needs_escape(unsigned char c) {
    return c <= 0x20 || c == 0x7F || c == '\\';
}

// The first byte at or after at that needs an escape, or the path's size.
// Sixteen bytes at a time where it can: a recording escapes every path twice
// (entry line and status line), and most need nothing.
size_t next_to_escape(std::string_view path, size_t at) {
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; at + 16 <= path.size(); at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(path.data() + at));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, space), v);
        const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, backslash));
        const int found = _mm_movemask_epi8(_mm_or_si128(low, other));
        if (found != 0)
            return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(found)));
    }
#endif
    while (at < path.size() && !needs_escape(static_cast<unsigned char>(path[at])))
        ++at;
    return at;
}

void append_octal(std::string& out, unsigned char c) {
    const char escape[4] = {'\\', static_cast<char>('0' + (c >> 6)),
                            static_cast<char>('0' + ((c >> 3) & 7)),
                            static_cast<char>('0' + (c & 7))};
    out.append(escape, sizeof escape);
}

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

} // namespace

void append_escaped_path(std::string& out, std::string_view path) {
    // Runs of bytes that stand for themselves are appended whole: the writers
    // call this once per file.
    for (size_t plain = 0;;) {
        const size_t i = next_to_escape(path, plain);
        out.append(path.data() + plain, i - plain);
        if (i == path.size())
            break;
        append_octal(out, static_cast<unsigned char>(path[i]));
        plain = i + 1;
    }
}

std::string escape_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    append_escaped_path(out, path);
    return out;
}

std::string unescape_path(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && is_octal(text[i + 1]) &&
            is_octal(text[i + 2]) && is_octal(text[i + 3])) {
            const int value =
                (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            if (value >= 1 && value <= 255) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}
