// Whether recorded paths are compared with ASCII letters folded. POSIX names
// are case-sensitive, so paths compare exactly; a port to a file system that
// folds letter case sets this to true: the lookup then compares paths with
// ASCII letter case folded, and the start directory is held upper-cased.
#pragma once

#include <cctype>

inline constexpr bool PATHS_FOLD_CASE = false;

// Upper-cases path in place where paths fold case; leaves it as it is otherwise.
inline void fold_path_case(char* path) {
    if (PATHS_FOLD_CASE)
        for (char* p = path; *p; ++p)
            *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
}
