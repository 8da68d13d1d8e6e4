// The walk that both stages make: every file under a start directory, each
// directory's entries in the order its search lists them and, where a
// subdirectory comes in that listing, the subdirectory's whole tree at that
// point. A subdirectory is entered from its parent's search, never by its path,
// so nothing put in its place leads the walk out of its tree, and the walk
// keeps its directories in a list of its own rather than on the call stack, so
// no depth of tree exhausts the stack.
#pragma once

#include "platform/platform.h"

#include <string>

// What a walk does with one file: dir is the path of its directory, ending
// with "/", and found the search standing at the file.
using FileVisit = void (*)(const std::string& dir, const ffblk& found);

// Walks dir (which ends with "/"), entering subdirectories when recursion is
// on. Pumps one message on entering each directory and one at each entry, and
// stops at the next of those steps after RunState has become idle. What cannot
// be listed is noted in the walk's gaps (record/walk_gaps.h).
void walk_tree(const std::string& dir, bool recursion, FileVisit visit);
