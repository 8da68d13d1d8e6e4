// Looking at a path longer than the system takes at once, as a walk records
// such paths.
#pragma once

#include <sys/stat.h>

// lstat of a path of any length: the longest leading part the system takes
// is opened as a directory (links in it followed, as a path is resolved),
// and the rest looked at from there.
int lstat_any_length(const char* path, struct stat* st);
