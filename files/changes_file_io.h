// The changes file on the file system: made anew for this user alone, then
// read back and removed through a descriptor of its own, never by its name
// alone. What it holds is the business of compare/changes_file.
#pragma once

#include "files/reach_path.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/types.h>

// Why the file was not made.
enum class ChangesFileRefusal {
    none,
    link,       // a symbolic link stands at the path
    not_a_file, // something other than a regular file stands there
    other_user, // a file of another user stands there
    system,     // a call failed; error tells why
};

struct MadeChangesFile {
    FILE* stream = nullptr; // open for writing; nullptr when refused
    int reader = -1;        // a second descriptor of the file, for reading it back
    ChangesFileRefusal refusal = ChangesFileRefusal::none;
    int error = 0; // the errno, for ChangesFileRefusal::system
};

// Makes the file at path anew, mode 0600, and opens it for writing and, by a
// second descriptor, for reading. A regular file of this user left at the
// path is removed first; a link, another user's file or anything else
// standing there is refused and left alone, and O_EXCL with O_NOFOLLOW refuse
// whatever is planted there after that look.
MadeChangesFile make_changes_file(const std::string& path);

// Removes the file at path when it is still the file of reader, and closes
// reader. A file already gone counts as removed, and another file that
// stands at the path now is left alone. False, with the errno in *error,
// when the file of reader is there and cannot be removed.
bool unlink_changes_file(const std::string& path, int reader, int* error);

// pread, again after an interruption: bytes read, 0 at the end, -1 with errno.
ssize_t read_changes_at(int fd, void* buffer, size_t size, off_t offset);

// The device and inode of the file open as fd; false when it cannot be
// looked at.
bool descriptor_identity(int fd, FileIdentity* identity);
