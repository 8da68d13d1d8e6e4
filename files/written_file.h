// Writing the files the program writes at a path: the data file, the report
// and the settings file. The path is looked up once, one folder at a time
// through descriptors, as a listed file is reached for its delete; everything
// after that (the look at what stands there, the temporary file, the rename,
// the open of a file written in place, a removal) is done relative to the
// descriptor of the folder found, never by the path again. So a folder of the
// path that another user swaps for a link once it was looked at (in a shared
// folder, while the user answers "File exists!") cannot lead the write into a
// third user's folder.
#pragma once

#include "files/reach_path.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// Which symbolic links on the way are followed.
enum class LinkRule {
    // The user's own; a link to a folder on the way also when root owns it.
    // Another user's link is refused, since they may have planted it in a
    // folder they can write into.
    owned,
    // Every link: for a file in the user's own folder, where nobody else can
    // plant one.
    any,
};

// Where a file written at a path goes: the folder that holds it, held open
// from the look until the place goes, and the file's name in it.
struct WrittenPlace {
    int folder = -1;          // the folder (O_PATH); -1 when it was not reached
    std::string name;         // the file's name in folder; no link stood there
    std::string folder_path;  // the folder's path with links followed, ending in "/"
    std::string path;         // folder_path + name: what messages name
    std::string refused_link; // when not empty, a link of another user's in the way
    int error = 0;            // else the errno of a look that failed
    FileIdentity written;     // the file open_in_place opened, once it did

    WrittenPlace() = default;
    WrittenPlace(WrittenPlace&& other) noexcept;
    WrittenPlace& operator=(WrittenPlace&& other) noexcept;
    WrittenPlace(const WrittenPlace&) = delete;
    WrittenPlace& operator=(const WrittenPlace&) = delete;
    ~WrittenPlace();
};

// Reaches the folder of the file at path: from "/" (or the current directory
// for a relative path) each folder is opened relative to the one before
// without following a link; a link on the way, or at the file itself, is
// followed under rule by reading it and going on from its target, through
// any chain of links. A missing file is the one to make; a missing folder is
// made (0700) when make_folders says so, else it is the error.
WrittenPlace reach_written_file(const std::string& path, LinkRule rule, bool make_folders = false);

// Called when reach_written_file has found the folder, before its caller does
// anything there: tests stand a race in here. Null in the program.
extern void (*written_file_reached_hook)();

// What stands at the place now, not following a link: false, with errno,
// when nothing can be looked at there (ENOENT: nothing is there).
bool written_file_status(const WrittenPlace& place, struct stat* status);
// Whether something stands there, as DOS's existence test answers it: a file
// that cannot be looked at may still be there.
bool written_file_exists(const WrittenPlace& place);
// Whether something other than a regular file stands there: true, with its
// type in *mode. False when a regular file or nothing stands there, or nothing
// can be looked at.
bool other_than_file_at(const WrittenPlace& place, mode_t* mode);
// What a file of mode is, in the words of a message: "a folder", "a named
// pipe", "a device", "a socket", else "not a regular file".
const char* file_type_words(mode_t mode);

// Opens the file at the place to be written from its start, in place: an
// existing regular file keeps its inode and mode and is emptied, a missing
// one is made with mode (less the umask). Its device and inode go to
// place->written. -1 with errno when it cannot be opened; NOT_A_REGULAR_FILE,
// with what stands there in *found, for anything but a regular file.
int open_in_place(WrittenPlace* place, mode_t mode, mode_t* found);

// Removes the file open_in_place opened, through the folder it was opened in,
// and only while the name there still leads to it. False, with errno, when a
// call fails; false with errno 0 when another file stands there now.
bool remove_written_file(const WrittenPlace& place);

// A file replaced whole: the new contents go to a temporary file beside it,
// which takes its place by rename when complete, with the earlier file's mode
// (and owner, where the user may give it) or a new file's. So a reader, or a
// write cut short, finds the earlier file whole or the new one, never a mix.
struct Replacement {
    int fd = -1;              // what the new contents are written to
    std::string temporary;    // its name in the place's folder; empty: written in place
    struct stat earlier {};   // the file it replaces, when had_earlier
    bool had_earlier = false; // a file stood at the place
    bool not_a_file = false;  // (a refusal) something other than a regular file is there
};

// Opens the new contents' file of the file at place: a temporary file named
// "." + name + suffix beside it, after a leftover one of a killed write is
// removed (only the user's own regular file or link; anything else there is
// refused with EEXIST). An earlier file the user may not write is not
// replaced (EACCES), though the folder would let a new file take its place.
// Where the folder may not be written and in_place_allowed says so, the file
// itself is opened, emptied (temporary stays empty). False, with errno, or
// with not_a_file and what stands there in earlier.
bool begin_replacement(const WrittenPlace& place, std::string_view suffix, bool in_place_allowed,
                       Replacement* replacement);
// Puts the complete new contents in the file's place and closes them. False,
// with errno, when that fails; the temporary file is then gone.
bool finish_replacement(const WrittenPlace& place, Replacement* replacement);
// Closes the new contents and removes their temporary file: the earlier file
// stays as it was.
void abandon_replacement(const WrittenPlace& place, Replacement* replacement);

// Writes all of bytes through write_some (write(2) in the program). False,
// with errno, when it fails; with errno 0 when the file took no more bytes,
// which write_failure_text words.
bool write_all(int fd, std::string_view bytes,
               ssize_t (*write_some)(int, const void*, size_t) = nullptr);
// The reason of a failed write_all, as a message gives it.
std::string write_failure_text(int error);
