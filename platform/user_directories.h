// The user's own directories, as the platform services find them.
#pragma once

#include <string>

// $HOME when it is an absolute path, else the account's home directory from
// the user database, else the root directory.
std::string home_directory();
// Where the program keeps its own files: $XDG_CONFIG_HOME when it is an
// absolute path, else ~/.config.
std::string config_directory();
// Makes dir and each missing directory above it, mode 0700 (less the umask);
// false when one cannot be made.
bool make_directories(const std::string& dir);
