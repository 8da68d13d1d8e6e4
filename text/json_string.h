// Strings in JSON text, for the terminal's JSON Lines: what holds only
// well-formed UTF-8 is written as a JSON string, any other bytes in the
// data file's escaped form made pure UTF-8.
#pragma once

#include <string>
#include <string_view>

// Whether text is well-formed UTF-8 throughout (an empty text is).
bool is_utf8(std::string_view text);

// Appends text, well-formed UTF-8, as a JSON string with its quotes: the
// quote, the backslash and the control characters U+0000-U+001F and U+007F
// are escaped, as are U+2028 and U+2029, which some JavaScript readers take
// for line ends; every other character stands for itself. A byte that begins
// no well-formed character is written as U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// The escaped form of the data file and the changes file, with each byte that
// begins no well-formed UTF-8 character also escaped as \ooo, so that the
// form is UTF-8 and still decodes (unescape_path) to path exactly.
std::string escape_path_as_utf8(std::string_view path);
