#include "text/display_path.h"

#include "text/byte_scan.h"

size_t utf8_length(std::string_view path, size_t i) {
    const auto byte = [&](size_t k) {
        return i + k < path.size() ? static_cast<unsigned char>(path[i + k]) : 0;
    };
    const unsigned char lead = byte(0);
    // The second byte's range is what rules out the overlong forms, the
    // surrogates and what lies past U+10FFFF; later bytes are 0x80-0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
    return length;
}

namespace {

// The bytes at path[i], 0x80 or above, that are shown together: a whole
// character, or one byte that is none. *escaped when they are shown as
// escapes: a C1 control, a bidirectional control, which makes a name show
// as another, or a lone byte 0x80-0x9F, which an 8-bit terminal takes for a
// C1 control (0x9B begins a control sequence).
size_t high_bytes_at(std::string_view path, size_t i, bool* escaped) {
    const auto c = static_cast<unsigned char>(path[i]);
    const size_t length = utf8_length(path, i);
    if (length == 0) {
        *escaped = c <= 0x9F;
        return 1;
    }
    const auto second = static_cast<unsigned char>(path[i + 1]);
    const auto third = length > 2 ? static_cast<unsigned char>(path[i + 2]) : 0;
    const bool c1 = c == 0xC2 && second <= 0x9F;
    const bool embedding = c == 0xE2 && second == 0x80 && third >= 0xAA && third <= 0xAE;
    const bool isolate = c == 0xE2 && second == 0x81 && third >= 0xA6 && third <= 0xA9;
    *escaped = c1 || embedding || isolate;
    return length;
}

// The first byte at or after at that is shown otherwise than as itself, and
// in *length how many bytes from there are shown as escapes (1 for a
// backslash, which is shown doubled). A NUL, which no path holds, is left as
// it is.
size_t next_shown_otherwise(std::string_view path, size_t at, size_t* length) {
    *length = 1;
    for (;;) {
        // 0x7F on round to 0x1F: DEL, every byte of a character beyond ASCII,
        // NUL and the control bytes.
        at = next_special_byte<0x7F, 0x1F, '\\'>(path, at);
        if (at == path.size())
            return at;
        const auto c = static_cast<unsigned char>(path[at]);
        if (c < 0x80) {
            if (c != 0)
                return at;
            ++at;
            continue;
        }
        bool escaped = false;
        const size_t bytes = high_bytes_at(path, at, &escaped);
        if (escaped) {
            *length = bytes;
            return at;
        }
        at += bytes;
    }
}

} // namespace

std::string display_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t plain = 0;;) {
        size_t length = 0;
        const size_t i = next_shown_otherwise(path, plain, &length);
        out.append(path.data() + plain, i - plain);
        if (i == path.size())
            break;
        plain = i + length;
        if (path[i] == '\\') {
            out.append("\\\\");
            continue;
        }
        for (size_t k = i; k < plain; ++k)
            append_octal_escape(out, static_cast<unsigned char>(path[k]));
    }
    return out;
}

const char* shown_path(const std::string& path, std::string* scratch) {
    size_t length = 0;
    if (next_shown_otherwise(path, 0, &length) == path.size())
        return path.c_str();
    *scratch = display_path(path);
    return scratch->c_str();
}
