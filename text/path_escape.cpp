#include "text/path_escape.h"

#include "text/byte_scan.h"

namespace {

// White space, control bytes and the backslash: what an escaped path never
// holds as itself.
size_t next_to_escape(std::string_view path, size_t at) {
    return next_special_byte<0x00, 0x20, '\x7f', '\\'>(path, at);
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
        append_octal_escape(out, static_cast<unsigned char>(path[i]));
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
    unescape_path_to(text, &out);
    return out;
}

void unescape_path_to(std::string_view text, std::string* decoded) {
    std::string& out = *decoded;
    out.clear();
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
}
