// The form in which a path or a name is shown to the user: decoded, with each
// control byte (0x01-0x1F, 0x7F) as a backslash and three octal digits, so
// that one path is always one line of a list, a message or a report. Every
// other byte, UTF-8 or not, stands for itself.
#pragma once

#include <string>
#include <string_view>

std::string display_path(std::string_view path);
// The same for a line shown per file: the path's own text when it holds no
// control byte, so that the usual path costs no copy; otherwise scratch,
// filled with display_path.
const char* shown_path(const std::string& path, std::string* scratch);
