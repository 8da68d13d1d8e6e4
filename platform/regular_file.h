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

// Where a file written at a path the user chose goes. A symbolic link there
// is followed only when the user owns it (root: when root owns it), and a
// link on the way to it, to a folder, only when the user or root owns it;
// through any chain of such links. Another user's link is refused, since they
// may have planted it in a folder they can write into. The outcome of
// resolve_chosen_path.
struct ChosenPath {
    std::string target;       // the path to write: no link stands there
    std::string refused_link; // when not empty, a link of another user's in the way
    int error = 0;            // else the errno of a look that failed
};
ChosenPath resolve_chosen_path(const std::string& path);
// The words of a refusal of a link of another user's.
std::string refused_link_text(const std::string& link);
