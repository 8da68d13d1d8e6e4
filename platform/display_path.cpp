#include "platform/display_path.h"

#include "platform/byte_scan.h"

namespace {

// The control bytes; a NUL, which no path holds, is left as it is.
size_t next_control(std::string_view path, size_t at) {
    return next_special_byte<0x01, 0x1F, '\x7f'>(path, at);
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
        append_octal_escape(out, static_cast<unsigned char>(path[i]));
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
