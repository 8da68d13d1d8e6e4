// Reaching a file of the compared tree by its recorded path, one directory at
// a time through descriptors, never by the whole path: from the start
// directory (opened by its path, as the walk opens it) each directory below is
// opened relative to the one before without following a link, and must lie on
// the start directory's file system. So a directory of the path swapped for a
// link, or a mount put in its place, cannot lead out of the tree. A path that
// does not lie in the start directory (only a crafted data file has one) is
// reached the same way from "/".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Which file a search listed: its device and inode.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
};

enum class ReachFailure {
    none,
    link,              // a symbolic link stands where a directory of the path was
    not_directory,     // something other than a directory stands there
    other_file_system, // a directory of the path lies on another file system
    system,            // a call failed; error tells why
    cancelled,         // keep_going answered false
    not_that_file,     // (removal) another file stands at the path
};

// What reach_parent found.
struct ReachedParent {
    int fd = -1;         // the directory that holds the file (O_PATH); the caller closes it
    std::string name;    // the file's name in that directory
    uint64_t device = 0; // the file system every directory of the path lies on
    ReachFailure failure = ReachFailure::none;
    int error = 0; // errno, for ReachFailure::system
};

// Opens the directory that holds the file path names. The path is taken as
// the names it consists of: empty names and "." are passed over, ".." drops
// the name before it, so a crafted path cannot climb out of where it appears
// to lie. A long path calls keep_going (when given) every so many steps and
// stops with ReachFailure::cancelled when it answers false.
ReachedParent reach_parent(std::string_view path, const char* start_dir,
                           bool (*keep_going)() = nullptr);

enum class Presence { present, gone, cancelled };

// The directory that the latest look of a caller ended in, kept open for the
// next path in the same directory: a pass over recorded paths in the walk's
// order then reaches most of them with one look. The directory the looks
// start from is opened once for the pass. Beside them the latest directory
// that could not be reached, and why: every path below it fails the same way,
// so the files of a removed directory are answered without opening anything.
// It is for one start directory and one pass; forget_directory closes it.
struct ReachedDirectory {
    std::string names;   // the names of the directory's path, each followed by "/"
    bool inside = false; // reached from the start directory, not from "/"
    int fd = -1;
    uint64_t device = 0;
    int anchor = -1; // the start directory (or "/"), opened at the pass's first look
    bool anchor_inside = false;
    uint64_t anchor_device = 0;
    std::string failed_names; // the unreachable directory's names, each followed by "/"
    bool failed_inside = false;
    ReachFailure failure = ReachFailure::none; // none: no directory failed yet
    int error = 0;
};
void forget_directory(ReachedDirectory* kept);

// Whether the file recorded at path is still there: a regular file on the
// start directory's file system, reached by reach_parent (or, with kept, in
// the directory kept there when path lies in it). A link in its place or in
// its path, any other kind of file, or a path crossing into another file
// system means the recorded file is gone. A path that cannot be looked at now
// (a directory without search permission) counts as present.
Presence recorded_file_present(std::string_view path, const char* start_dir,
                               bool (*keep_going)() = nullptr, ReachedDirectory* kept = nullptr);

// Removes the file at path, reached by reach_parent, when it is still the file
// identity names (unlinkat in its directory). Otherwise, or when a call fails,
// nothing is removed and the failure (with errno for ReachFailure::system)
// comes back.
ReachFailure remove_reached_file(std::string_view path, const char* start_dir,
                                 FileIdentity identity, int* error);

// The work the reaching has done since start-up: bytes of path looked at and
// directories opened. Tests read it to show that the cost grows with the
// length of a path, never with its square.
extern uint64_t reach_steps;
// The directories it has tried to open since start-up: tests read it to show
// that a pass over many paths opens a directory once, not once a path.
extern uint64_t reach_opens;
