// The JSON lines of --json for a path of any bytes: the line is well-formed
// UTF-8 without a raw control byte, one line, and a JSON object whose
// strings, read back by a decoder of our own, give the path exactly, both as
// "path" (present only for UTF-8) and through "path_escaped".
#include "fuzz/fuzz_support.h"
#include "results/change_json.h"
#include "tests/utf8_reference.h"
#include "text/path_escape.h"

#include <cstdint>
#include <string>

namespace {

// The JSON string that begins at line[*at] (its opening quote), decoded;
// *at moves behind the closing quote. false when it is no well-formed string.
bool read_json_string(const std::string& line, size_t* at, std::string* out) {
    if (*at >= line.size() || line[*at] != '"')
        return false;
    for (size_t i = *at + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            *at = i + 1;
            return true;
        }
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++i >= line.size())
            return false;
        switch (line[i]) {
        case '"':
        case '\\':
        case '/':
            *out += line[i];
            break;
        case 'n':
            *out += '\n';
            break;
        case 't':
            *out += '\t';
            break;
        case 'r':
            *out += '\r';
            break;
        case 'u': {
            if (i + 4 >= line.size())
                return false;
            const uint32_t code =
                static_cast<uint32_t>(std::stoul(line.substr(i + 1, 4), nullptr, 16));
            i += 4;
            if (code < 0x80) {
                *out += static_cast<char>(code);
            } else if (code < 0x800) {
                *out += static_cast<char>(0xC0 | code >> 6);
                *out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                *out += static_cast<char>(0xE0 | code >> 12);
                *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                *out += static_cast<char>(0x80 | (code & 0x3F));
            }
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// The string value of key in line, when the key is there.
bool string_field(const std::string& line, const std::string& key, std::string* value) {
    const std::string name = "\"" + key + "\":";
    const size_t found = line.find(name);
    if (found == std::string::npos)
        return false;
    size_t at = found + name.size();
    return read_json_string(line, &at, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    // No path holds a NUL byte.
    std::erase(path, '\0');
    ComparedChange change;
    change.kind = ChangesKind::DELETED;
    change.path = path;
    const std::string line = change_json_line(change);

    FUZZ_CHECK(line.ends_with("}\n") && line.find('\n') == line.size() - 1,
               "%s makes more than one line: %s", shown(path).c_str(), shown(line).c_str());
    for (size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        FUZZ_CHECK((c >= 0x20 && c != 0x7F) || i == line.size() - 1,
                   "%s makes a raw control byte: %s", shown(path).c_str(), shown(line).c_str());
        if (c < 0x80)
            continue;
        uint32_t code = 0;
        const size_t length = reference_character_at(line, i, &code);
        FUZZ_CHECK(length != 0, "%s makes a line that is no UTF-8: %s", shown(path).c_str(),
                   shown(line).c_str());
        i += length - 1;
    }

    // Both names of the file in the first string fields: the object begins
    // with kind, then path (when present), then path_escaped.
    const std::string before_escaped = line.substr(0, line.find(",\"path_escaped\":"));
    std::string plain;
    const bool has_path = string_field(before_escaped, "path", &plain);
    bool utf8 = true;
    for (size_t i = 0; i < path.size() && utf8; ++i) {
        uint32_t code = 0;
        const size_t length =
            static_cast<unsigned char>(path[i]) < 0x80 ? 1 : reference_character_at(path, i, &code);
        utf8 = length != 0;
        if (length)
            i += length - 1;
    }
    FUZZ_CHECK(has_path == utf8, "%s: path present %d: %s", shown(path).c_str(), has_path,
               shown(line).c_str());
    FUZZ_CHECK(!has_path || plain == path, "%s read back as %s from %s", shown(path).c_str(),
               shown(plain).c_str(), shown(line).c_str());
    std::string escaped;
    FUZZ_CHECK(string_field(line, "path_escaped", &escaped), "%s: no path_escaped in %s",
               shown(path).c_str(), shown(line).c_str());
    FUZZ_CHECK(unescape_path(escaped) == path, "%s escaped as %s decodes as %s",
               shown(path).c_str(), shown(escaped).c_str(), shown(unescape_path(escaped)).c_str());
    return 0;
}
