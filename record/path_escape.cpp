/*
 * Turns path bytes into text free of ASCII blanks, control characters and bare backslashes, and
 * back again. Each such byte becomes a backslash and three octal digits, while bytes from 0x80 up
 * pass through unchanged. Decoding keeps a backslash that starts no valid escape as plain text.
 */
#include "record/path_escape.h"

namespace {

bool needs_escape(unsigned char c) {
    return c <= 0x20 || c == 0x7F || c == '\\';
}

void append_octal(std::string& out, unsigned char c) {
    // The first digit is at most 3, as c is at most 255: a space, 0x20, gives \040.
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
    size_t plain = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (!needs_escape(c)) {
            continue;
        }
        out.append(path.data() + plain, i - plain);
        append_octal(out, c);
        plain = i + 1;
    }
    out.append(path.data() + plain, path.size() - plain);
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
            // Three octal digits reach 511, so \400 and above name no byte, and \000 would put a
            // NUL into the path.
            if (value >= 1 && value <= 255) {
                out.push_back(static_cast<char>(value));
                // Skips the three digits; the loop's own step passes the backslash.
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}
