#include "platform/display_path.h"

std::string display_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 0x01 && c <= 0x1F) || c == 0x7F) {
            const char escape[4] = {'\\', static_cast<char>('0' + (c >> 6)),
                                    static_cast<char>('0' + ((c >> 3) & 7)),
                                    static_cast<char>('0' + (c & 7))};
            out.append(escape, sizeof escape);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

const char* shown_path(const std::string& path, std::string* scratch) {
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 0x01 && c <= 0x1F) || c == 0x7F) {
            *scratch = display_path(path);
            return scratch->c_str();
        }
    }
    return path.c_str();
}
