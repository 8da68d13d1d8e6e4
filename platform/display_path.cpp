#include "platform/display_path.h"

#include "platform/byte_scan.h"

namespace {

bool is_c1_control(std::string_view path, size_t i) {
    return path[i] == '\xC2' && i + 1 < path.size() &&
           static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
           static_cast<unsigned char>(path[i + 1]) <= 0x9F;
}

// The first byte at or after at that is shown otherwise than as itself: a
// control byte, a backslash or the first byte of a C1 control. A NUL, which
// no path holds, is left as it is.
size_t next_shown_otherwise(std::string_view path, size_t at) {
    for (;; ++at) {
        at = next_special_byte<0x01, 0x1F, '\x7f', '\\', '\xC2'>(path, at);
        if (at == path.size() || path[at] != '\xC2' || is_c1_control(path, at))
            return at;
    }
}

} // namespace

std::string display_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t plain = 0;;) {
        const size_t i = next_shown_otherwise(path, plain);
        out.append(path.data() + plain, i - plain);
        if (i == path.size())
            break;
        plain = i + 1;
        if (path[i] == '\\') {
            out.append("\\\\");
        } else if (path[i] == '\xC2') {
            append_octal_escape(out, 0xC2);
            append_octal_escape(out, static_cast<unsigned char>(path[plain++]));
        } else {
            append_octal_escape(out, static_cast<unsigned char>(path[i]));
        }
    }
    return out;
}

const char* shown_path(const std::string& path, std::string* scratch) {
    if (next_shown_otherwise(path, 0) == path.size())
        return path.c_str();
    *scratch = display_path(path);
    return scratch->c_str();
}
