// The DOS file services on POSIX: the DOS face of the directory search, DOS
// time and date, existence. The file work is files/'s; here each call turns
// one search step into the classic search block.
#include "files/directory_search.h"
#include "files/dos_time.h"
#include "files/listing_filter.h"
#include "files/long_path.h"
#include "files/read_ahead.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

// fill_block copies a name with no length check of its own, so this equality is what keeps the
// copy inside the block.
static_assert(DOS_NAME_SIZE == LISTED_NAME_SIZE,
              "a search block holds every name a listing yields");

namespace {

DirectorySearch* search_of(const ffblk* block) {
    return static_cast<DirectorySearch*>(block->ff_search);
}

void fill_block(const SearchEntry& entry, ffblk* block) {
    // Only the owner's write bit decides read-only: a 0444 file gets FA_RDONLY alone, a 0555
    // directory FA_DIREC | FA_RDONLY.
    block->ff_attrib = S_ISDIR(entry.mode) ? FA_DIREC : 0;
    if ((entry.mode & S_IWUSR) == 0)
        block->ff_attrib |= FA_RDONLY;
    dos_date_time(entry.mtime, &block->ff_fdate, &block->ff_ftime);
    block->ff_fsize = entry.size;
    block->ff_device = entry.device;
    block->ff_inode = entry.inode;
    // The one byte beyond the length is the terminating NUL.
    std::memcpy(block->ff_name, entry.name, entry.length + 1);
}

// The first entry of a search just opened, as findnext gives it.
int first_entry(DirectorySearch* search, ffblk* block) {
    if (!search)
        return -1;
    // findnext takes the search from the block, so it must be stored first. If the directory
    // yields nothing, findnext closes the search again and the caller has nothing left to close.
    block->ff_search = search;
    return findnext(block);
}

} // namespace

int findfirst(const char* pattern, ffblk* block, int attrib) {
    // Both fields are set before any return, so findnext and findclose may be called on the block
    // even after a failed start.
    block->ff_search = nullptr;
    block->ff_error = 0;
    const size_t length = std::strlen(pattern);
    constexpr size_t WILDCARD = 3; // "*.*"
    if (length < WILDCARD || std::strcmp(pattern + length - WILDCARD, "*.*") != 0)
        return -1;
    const std::string dir =
        length == WILDCARD ? std::string(".") : std::string(pattern, length - WILDCARD);
    return first_entry(search_open(dir.c_str(), (attrib & FA_DIREC) != 0, &block->ff_error), block);
}

// Opens a directory through its parent's search, which must still be open: a parent block that has
// ended or been closed gives EBADF.
int findfirstat(const ffblk* parent_block, const char* name, ffblk* block, int attrib) {
    block->ff_search = nullptr;
    block->ff_error = 0;
    DirectorySearch* parent = search_of(parent_block);
    if (!parent) {
        block->ff_error = EBADF;
        return -1;
    }
    return first_entry(search_open_at(parent, name, parent_block->ff_name, (attrib & FA_DIREC) != 0,
                                      &block->ff_error),
                       block);
}

int findnext(ffblk* block) {
    DirectorySearch* search = search_of(block);
    if (!search)
        return -1;
    SearchEntry entry;
    int error = 0;
    if (search_next(search, &entry, &error)) {
        fill_block(entry, block);
        return 0;
    }
    // An error already in the block is kept over a later one. findclose leaves ff_error alone, so
    // the caller can still read after the -1 why the search stopped.
    if (!block->ff_error)
        block->ff_error = error;
    findclose(block);
    return -1;
}

void findclose(ffblk* block) {
    if (DirectorySearch* search = search_of(block))
        search_close(search);
    // The null pointer makes a second findclose do nothing and a later findnext return -1.
    block->ff_search = nullptr;
}

int finddirfd(const ffblk* block) {
    DirectorySearch* search = search_of(block);
    return search ? search_dir_fd(search) : -1;
}

void findroot(const char* dir) {
    search_root(dir);
}

void findahead_begin(const char* dir, bool recursion, const ContentDigest* digest,
                     int (*wanted)(const std::string& path), bool (*cancelled)()) {
    read_ahead_begin(dir, recursion, digest, wanted, cancelled, PumpAside, walk_descriptor_room());
}

void findahead_own_file(const char* path) {
    read_ahead_own_file(path);
}

void findahead_end() {
    read_ahead_end();
}

void findahead(const ffblk* block, const std::string& dir_path) {
    if (DirectorySearch* search = search_of(block))
        search_read_ahead(search, block->ff_name, block->ff_device, block->ff_fsize, dir_path);
}

// For a block without an open search this returns false and leaves the three outputs untouched.
bool finddigest(const ffblk* found, uint32_t* value, int* error, long* blocks) {
    DirectorySearch* search = search_of(found);
    return search && search_digest(search, value, error, blocks);
}

void dos_date_time(int64_t seconds_since_epoch, WORD* date, WORD* time) {
    pack_dos_time(seconds_since_epoch, date, time);
}

// A link is looked at itself, not followed, so a dangling one exists.
BOOL file_exists(const char* path) {
    struct stat st;
    if (lstat_any_length(path, &st) == 0)
        return TRUE;
    // Only an answer that nothing is there counts as absent: a path that merely
    // cannot be looked at now (no search permission, ...) may still exist.
    return errno != ENOENT && errno != ENOTDIR ? TRUE : FALSE;
}
