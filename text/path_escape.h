// Paths in the data file and the changes file are written escaped, so that a
// name of any bytes stays one field of one line: each byte that is white space
// or a control character, and the backslash itself, becomes a backslash and
// three octal digits (space is \040). Every other byte stands for itself.
#pragma once

#include "text/display_path.h" // display_path, for the places that show a path

#include <string>
#include <string_view>

std::string escape_path(std::string_view path);
// Appends the escaped form to out; the hot path of the writers.
void append_escaped_path(std::string& out, std::string_view path);
// A backslash that does not begin an escape of a byte from 1 to 255 stands for
// itself, so a foreign file is read without loss.
std::string unescape_path(std::string_view text);
// The same into *out, whose room is kept from one call to the next.
void unescape_path_to(std::string_view text, std::string* out);
