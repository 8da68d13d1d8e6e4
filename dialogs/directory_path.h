// The steps of the directory chooser's working path, a path that always ends
// with "/".
#pragma once

#include <cstddef>

// The directory above: the path is cut after the "/" that comes before its
// last name ("/a/b/" becomes "/a/", "/a/" becomes "/"). A path with no "/"
// before its last name, the root "/" among them, stays as it is.
void go_to_parent(char* path);
// Appends the directory name and a "/" ("/a/" and "sub" give "/a/sub/").
// Returns false, leaving path unchanged, when the result would not fit in a
// buffer of size bytes.
bool go_to_subdirectory(char* path, size_t size, const char* name);
