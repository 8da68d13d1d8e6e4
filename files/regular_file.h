// Opening one of the program's own files: the settings, the data file, the
// changes file, the report. Each must be a regular file. Whatever else may
// stand at its path, or take its place while it is opened, is refused rather
// than waited on (a FIFO with nobody at its other end) or written into (a
// device).
#pragma once

#include <string>
#include <sys/types.h>

// What open_regular_file returns when something other than a regular file
// stands at the path.
constexpr int NOT_A_REGULAR_FILE = -2;

// open(path, flags, mode) for a regular file only, with the descriptor in
// blocking mode as usual. -1, with errno, when it cannot be opened;
// NOT_A_REGULAR_FILE, with the file type seen in *found when given, when
// something else stands there. With O_NOFOLLOW in flags a link is refused
// as open refuses it (ELOOP).
int open_regular_file(const char* path, int flags, mode_t mode = 0, mode_t* found = nullptr);
// The same for name in the folder open at dir (or AT_FDCWD).
int open_regular_file_at(int dir, const char* name, int flags, mode_t mode = 0,
                         mode_t* found = nullptr);

// The words of a refusal of a link of another user's, one that a file
// written at a chosen path would have to follow.
std::string refused_link_text(const std::string& link);
