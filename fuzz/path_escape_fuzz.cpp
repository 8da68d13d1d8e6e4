// The escaped form of paths. Any bytes decode without growing, and a text
// without a backslash decodes to itself; any path without NUL (a path never
// holds one) escapes to a single field of printable bytes and decodes back to
// itself, appended or not; the shown form holds no control byte, no C1
// control (as UTF-8 or as a lone byte) and no bidirectional control, and reads
// back to the one path it shows.
#include "fuzz/fuzz_support.h"
#include "tests/utf8_reference.h"
#include "text/path_escape.h"

#include <cstdint>
#include <string>

namespace {

bool is_control(unsigned char c) {
    return (c >= 0x01 && c <= 0x1F) || c == 0x7F;
}

void check_escaped(const std::string& path) {
    const std::string escaped = escape_path(path);
    for (const char ch : escaped) {
        const auto c = static_cast<unsigned char>(ch);
        FUZZ_CHECK(c > 0x20 && c != 0x7F, "%s escaped as %s", shown(path).c_str(),
                   shown(escaped).c_str());
    }
    const std::string decoded = unescape_path(escaped);
    FUZZ_CHECK(decoded == path, "%s escaped as %s decoded as %s", shown(path).c_str(),
               shown(escaped).c_str(), shown(decoded).c_str());
    std::string appended = "prefix ";
    append_escaped_path(appended, path);
    FUZZ_CHECK(appended == "prefix " + escaped, "%s appended as %s", shown(path).c_str(),
               shown(appended).c_str());
}

// The path a shown form names: a doubled backslash is one, a backslash and
// three octal digits the byte they spell; false for anything else after a
// backslash.
bool read_shown(const std::string& display, std::string* path) {
    for (size_t i = 0; i < display.size(); ++i) {
        if (display[i] != '\\') {
            *path += display[i];
        } else if (i + 1 < display.size() && display[i + 1] == '\\') {
            *path += '\\';
            ++i;
        } else if (i + 3 < display.size() && display[i + 1] >= '0' && display[i + 1] <= '3' &&
                   display[i + 2] >= '0' && display[i + 2] <= '7' && display[i + 3] >= '0' &&
                   display[i + 3] <= '7') {
            *path += static_cast<char>((display[i + 1] - '0') * 64 + (display[i + 2] - '0') * 8 +
                                       (display[i + 3] - '0'));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

void check_shown(const std::string& path) {
    const std::string display = display_path(path);
    for (size_t i = 0; i < display.size(); ++i) {
        const auto c = static_cast<unsigned char>(display[i]);
        FUZZ_CHECK(!is_control(c), "%s shown as %s", shown(path).c_str(), shown(display).c_str());
        uint32_t code = 0;
        const size_t length = c >= 0x80 ? reference_character_at(display, i, &code) : 0;
        FUZZ_CHECK(length != 0 || c < 0x80 || c > 0x9F, "%s shown with a lone C1 byte as %s",
                   shown(path).c_str(), shown(display).c_str());
        FUZZ_CHECK(!(code >= 0x80 && code <= 0x9F), "%s shown with a C1 control as %s",
                   shown(path).c_str(), shown(display).c_str());
        FUZZ_CHECK(!((code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)),
                   "%s shown with a bidirectional control as %s", shown(path).c_str(),
                   shown(display).c_str());
        if (length)
            i += length - 1;
    }
    std::string named;
    FUZZ_CHECK(read_shown(display, &named) && named == path, "%s shown as %s reads back as %s",
               shown(path).c_str(), shown(display).c_str(), shown(named).c_str());
    // shown_path gives a C string, which ends at a NUL (no path holds one).
    std::string scratch;
    FUZZ_CHECK(path.find('\0') != std::string::npos || shown_path(path, &scratch) == display,
               "%s shown per line otherwise than as %s", shown(path).c_str(),
               shown(display).c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = unescape_path(text);
    FUZZ_CHECK(decoded.size() <= text.size(), "%s decoded as %s", shown(text).c_str(),
               shown(decoded).c_str());
    FUZZ_CHECK(text.find('\\') != std::string::npos || decoded == text, "%s decoded as %s",
               shown(text).c_str(), shown(decoded).c_str());
    FUZZ_CHECK(text.find('\0') != std::string::npos || decoded.find('\0') == std::string::npos,
               "%s decoded to a NUL byte", shown(text).c_str());

    std::string path = text;
    std::erase(path, '\0');
    check_escaped(path);
    std::string path_decoded = decoded;
    std::erase(path_decoded, '\0');
    check_escaped(path_decoded);
    check_shown(decoded);
    return 0;
}
