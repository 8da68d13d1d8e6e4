// Whether recorded paths are compared with ASCII letters folded. POSIX names
// are case-sensitive, so paths compare exactly; a port to a file system that
// folds letter case sets this to true and the lookup folds a-z onto A-Z.
#pragma once

inline constexpr bool PATHS_FOLD_CASE = false;
