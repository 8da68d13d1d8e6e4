// A UTF-8 decoder written with plain arithmetic, apart from the shown form's
// own table-driven one: the tests and the fuzz target hold the shown form
// against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The well-formed UTF-8 character at text[i]: its length, with its code
// point in *code; 0 where none begins there.
inline size_t reference_character_at(const std::string& text, size_t i, uint32_t* code) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead >= 0xF8   ? 0
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    uint32_t value = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (next & 0x3F);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}
