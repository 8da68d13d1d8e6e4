// What a walk visits of a directory's listing, one rule for the directory
// search and the read-ahead alike, so that both yield the same entries.
#pragma once

#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

// Longest file name a listed entry can carry, terminator included.
constexpr size_t LISTED_NAME_SIZE = 256;

// What a walk passes over of a listing's entry before it looks at it: the
// directory itself and its parent (on POSIX a name that begins with a full
// stop is an ordinary file or directory), a name too long for an entry, and
// what the listing says is neither a regular file nor a directory (or a
// directory, when none are wanted), which spares a stat. The rest is stat'ed
// and held to walk_visits.
inline bool listing_passes_over(const char* name, size_t length, unsigned char type,
                                bool want_directories) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || length >= LISTED_NAME_SIZE)
        return true;
    return (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN) ||
           (type == DT_DIR && !want_directories);
}

// What a walk visits of an entry stat'ed without following links: regular
// files, and directories when wanted, on the start directory's device.
inline bool walk_visits(const struct stat& st, bool want_directories, bool root_known,
                        dev_t root_device) {
    if (S_ISDIR(st.st_mode))
        return want_directories && (!root_known || st.st_dev == root_device);
    return S_ISREG(st.st_mode);
}
