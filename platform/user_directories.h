// The user's own directories, as the platform services find them.
#pragma once

#include <string>

// $HOME when it is an absolute path, else the account's home directory from
// the user database, else the root directory.
std::string home_directory();
// Where the program keeps its own files: $XDG_CONFIG_HOME when it is an
// absolute path, else ~/.config.
std::string config_directory();
