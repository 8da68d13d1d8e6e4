// The walk's directory search, through descriptors: a search lists one
// directory and yields what a walk visits of it (files/listing_filter.h),
// each entry stat'ed without following links. A search opened from another
// one's entry never leaves the tree: what stands at the name must be a
// directory on the start directory's file system. A walk deeper than the
// open-file limit allows keeps a descriptor for only as many searches as fit:
// the one used longest ago gives its descriptor up (the rest of its listing
// read first, so its order is kept) and takes it again when next used, name
// by name from the nearest search still holding one, each directory checked
// to be the one listed before. Where the read-ahead runs (files/read_ahead.h),
// the start directory's listing and the files' contents come from its
// workers, in the same order and with the same results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

struct DirectorySearch;

// An entry a search has yielded; name stays valid until the search's next call.
struct SearchEntry {
    const char* name = nullptr;
    size_t length = 0;
    mode_t mode = 0;
    int64_t mtime = 0;
    int64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
};

// Opens the directory dir (links in the path followed, as a start directory
// is), yielding directories only when want_directories. nullptr when it is
// not to be searched, with *error the reason (0 when it is no directory of
// the root's file system).
DirectorySearch* search_open(const char* dir, bool want_directories, int* error);
// Opens the subdirectory name of parent, never following a link; yielded is
// the name parent yielded last, whose read-ahead is then taken over. nullptr
// as search_open, *error 0 when what stands there now is no directory the
// listing saw (a link, a file, nothing, a mount).
DirectorySearch* search_open_at(DirectorySearch* parent, const char* name, const char* yielded,
                                bool want_directories, int* error);
// The next entry the walk visits. False at the listing's end, with *error
// the failure met while listing (0 for none); the search stays to be closed.
bool search_next(DirectorySearch* search, SearchEntry* entry, int* error);
// Ends a search, whether or not its listing was read to the end.
void search_close(DirectorySearch* search);
// The searched directory as a descriptor (taken again when it was given
// up): -1 with errno when it cannot be had.
int search_dir_fd(DirectorySearch* search);
// The searches that follow stay on the file system that holds dir (nullptr:
// anywhere), and the open-file limit is measured for them.
void search_root(const char* dir);
// The descriptors the searches may hold in all (the measure of the open-file
// limit, less what the walk keeps free besides): before the two a walk
// always holds when it must, and 0 where the descriptors open could not be
// counted. The read-ahead's share comes out of these.
size_t walk_descriptor_room();
// The digest of the file the search has just yielded, when it was read
// ahead: waits for it. False when the caller is to read the file itself.
bool search_digest(DirectorySearch* search, uint32_t* value, int* error, long* blocks);
// Reads ahead the contents of the next files of the search's listing, the
// file just yielded (name, on device, of size) first when nothing had come to
// it; dir_path is the directory's path, ending in "/".
void search_read_ahead(DirectorySearch* search, const char* name, uint64_t device, int64_t size,
                       const std::string& dir_path);
