// Whether recorded paths are compared with ASCII letters folded. POSIX names
// are case-sensitive, so paths compare exactly; a port to a file system that
// folds letter case sets this to true: the lookup then compares paths with
// ASCII letter case folded, and the start directory is held upper-cased.
#pragma once

inline constexpr bool PATHS_FOLD_CASE = false;
