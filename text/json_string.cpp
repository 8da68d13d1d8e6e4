/*
 * Walks text a character at a time, with utf8_length to find where each one beyond ASCII ends. The
 * functions differ in what they do with a byte that begins no character: is_utf8 fails,
 * append_json_string puts U+FFFD in its place and so loses it, and escape_path_as_utf8 keeps its
 * value in octal.
 */
#include "text/json_string.h"

#include "text/display_path.h"
#include "text/path_escape.h"

bool is_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // ASCII needs its own test, as utf8_length returns 0 for it too.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t length = utf8_length(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void append_json_string(std::string& out, std::string_view text) {
    static const char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = utf8_length(text, i);
            if (length == 0) {
                out.append("\\ufffd");
                ++i;
            } else if (length == 3 && c == 0xE2 &&
                       static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                       (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                out.append(text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
                i += length;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        ++i;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out.append("\\u00");
                out.push_back(HEX[c >> 4]);
                out.push_back(HEX[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

std::string escape_path_as_utf8(std::string_view path) {
    // The path is escaped first, so that the backslashes added below are not themselves turned
    // into \134.
    const std::string escaped = escape_path(path);
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size();) {
        const auto c = static_cast<unsigned char>(escaped[i]);
        const size_t length = c < 0x80 ? 1 : utf8_length(escaped, i);
        if (length) {
            out.append(escaped, i, length);
            i += length;
            continue;
        }
        // c is 0x80 or above here, so the first digit is 2 or 3: 0xFF gives \377.
        out.push_back('\\');
        out.push_back(static_cast<char>('0' + (c >> 6)));
        out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
        out.push_back(static_cast<char>('0' + (c & 7)));
        ++i;
    }
    return out;
}
