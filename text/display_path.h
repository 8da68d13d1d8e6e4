// The form in which a path or a name is shown to the user: decoded, with each
// byte of what could work on a terminal or a viewer written as a backslash
// and three octal digits, and a backslash as two, so that one path is always
// one line of a list, a message or a report, no name can send a terminal a
// control sequence or show as another name, and two files never look alike.
// Escaped are the control bytes (0x01-0x1F, 0x7F), both bytes of each UTF-8
// C1 control (U+0080-U+009F), a lone byte 0x80-0x9F outside a well-formed
// UTF-8 character (a C1 control to an 8-bit terminal) and the three bytes of
// each bidirectional control (U+202A-U+202E, U+2066-U+2069). Every other
// byte, UTF-8 or not, stands for itself.
#pragma once

#include <string>
#include <string_view>

std::string display_path(std::string_view path);
// The same for a line shown per file: the path's own text when it shows as it
// is, so that the usual path costs no copy; otherwise scratch, filled with
// display_path.
const char* shown_path(const std::string& path, std::string* scratch);

// The length of the well-formed UTF-8 character that begins at text[i], or 0
// where none does: a continuation byte, a lead byte whose character is cut
// short, an overlong form, a surrogate, a code point past U+10FFFF.
size_t utf8_length(std::string_view text, size_t i);
