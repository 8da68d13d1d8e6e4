// Directories by path: whether a path leads to one, the current one, and a
// directory of the user's own for one run, as korvalin-cli keeps its changes
// file in.
#pragma once

#include <string>

// 0 when path leads to a directory (a link to one will do); else the errno of
// the look, or ENOTDIR when something other than a directory stands there.
int directory_status(const std::string& path);

// The current directory's absolute path; empty when it cannot be found, or
// is longer than PATH_MAX.
std::string current_directory();

// Makes a new directory that only the user may enter (0700), at prefix and
// six characters that no other name there has (mkdtemp). Its path, or false
// with the errno in *error.
bool make_private_directory(const std::string& prefix, std::string* path, int* error);
// Removes the directory at path, and the file leftover in it, which a run cut
// short may have left there. Anything else in it keeps it there.
void remove_private_directory(const std::string& path, const char* leftover);
