// The changes file: what one comparison found, from the comparison run to the
// results dialog and the report. Two header lines (the start directory, the
// recording's stamp), then the entries:
//   changed  path / key letters (c t d s, in LETTER_ORDER) /
//            recorded date, current date, recorded time, current time,
//            recorded size, current size
//   new      path / "n" / date, time, size
//   deleted  path / "u"
// Lines end with CR LF; paths are written escaped (text/path_escape.h).
#pragma once

#include "common/checks.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

inline constexpr char CHANGES_FILE_NAME[] = "~_-FEM-_";

// The file's path: in $TEMP, else $TMPDIR, else $XDG_RUNTIME_DIR (the user's
// own), else /tmp; an empty value counts as unset.
std::string changes_file_path();
// The same for given values of the three variables (nullptr: unset).
std::string changes_file_path_from(const char* temp, const char* tmpdir, const char* runtime);

// Creates the file anew, mode 0600, and opens it for writing; *reader is a
// second descriptor of it, through which it is read back and removed. A
// regular file of this user left at the path is removed first; a link,
// another user's file or anything else standing there is refused and left
// alone. nullptr, with the reason and *reader -1, when the file is refused or
// cannot be created.
FILE* create_changes_file(const std::string& path, int* reader, std::string* error);

// The key letters of a changed entry's differences (a set of check_bit), in
// LETTER_ORDER.
std::string key_letters(unsigned differences);

struct ChangedValues {
    uint16_t recorded_date = 0;
    uint16_t current_date = 0;
    uint16_t recorded_time = 0;
    uint16_t current_time = 0;
    int64_t recorded_size = 0;
    int64_t current_size = 0;
    bool operator==(const ChangedValues&) const = default;
};

// Each writer tells whether the stream took its bytes; the stream's buffer may
// still fail when it is flushed, which close_changes_file reports.
bool write_changes_header(FILE* stream, std::string_view startdir, std::string_view stamp);
// differences is not empty.
bool write_changed_entry(FILE* stream, std::string_view path, unsigned differences,
                         const ChangedValues& values);
bool write_new_entry(FILE* stream, std::string_view path, uint16_t date, uint16_t time,
                     int64_t size);
bool write_deleted_entry(FILE* stream, std::string_view path);
// Flushes and closes the stream; false, with the reason, when the last bytes
// did not reach the file.
bool close_changes_file(FILE* stream, std::string* error);

// Removes the file of reader from path, and closes reader. A file already
// gone counts as removed; another file that stands at the path now is left
// alone.
bool remove_changes_file(const std::string& path, int reader, std::string* error);

enum class ChangesKind { CHANGED, NEW, DELETED };

struct ChangesEntry {
    ChangesKind kind = ChangesKind::CHANGED;
    std::string path; // decoded
    std::string keys; // the key letters as the file holds them
    // Changed entries: all six. New entries: the current date, time and size.
    // Deleted entries: none (all 0).
    ChangedValues values;
    bool operator==(const ChangesEntry&) const = default;
};

// Whether an entry's key letters hold letter.
inline bool has_key(std::string_view keys, char letter) {
    return keys.find(letter) != std::string_view::npos;
}

struct ChangesFileContents {
    std::string startdir; // decoded
    std::string stamp;
    std::vector<ChangesEntry> entries;
    // The file ended inside its header or inside an entry, or an empty line
    // stood where a path or key letters belong. What came before is in
    // entries; nothing from that point on is.
    bool incomplete = false;
    bool operator==(const ChangesFileContents&) const = default;
};

// Reads the file's text by the format's rules, an entry at a time, from a
// text or through a descriptor. A line ends with LF, a CR before the LF is
// dropped, and bytes after the last LF are a line the end of the file cut
// short. The kind is found in the key letters: containing "n" means new, else
// containing "u" means deleted, else changed. A numeric line is read as its
// kind's numbers separated by white space; a number that is missing, no
// number or out of its field's range reads as 0. An entry counts only when
// all its lines are complete.
class ChangesFileReader {
  public:
    // The file from its beginning, whatever the descriptor's offset, which
    // is left as it is; a block of 64 KiB at a time and the line being read
    // are held.
    explicit ChangesFileReader(int fd);
    explicit ChangesFileReader(std::string_view text);

    // The two header lines, the start directory decoded. false when the file
    // ends inside them or cannot be read.
    bool read_header(std::string* startdir, std::string* stamp);
    // The next entry; false after the last one, where the file is cut short
    // or an empty line stands where a path or key letters belong, and when a
    // read fails.
    bool next(ChangesEntry* entry);
    // The file ended inside its header or an entry, or an empty line stood
    // where a path or key letters belong.
    bool incomplete() const { return incomplete_; }
    // The errno of a read that failed, else 0.
    int error() const { return error_; }

  private:
    bool next_line(std::string_view* line);

    int fd_ = -1;
    off_t offset_ = 0;
    std::string block_;     // the bytes read and not yet taken, from the descriptor
    std::string_view rest_; // the bytes not yet taken as lines
    bool at_end_ = false;
    bool incomplete_ = false;
    int error_ = 0;
};

// The whole text by the reader's rules.
ChangesFileContents parse_changes_file(std::string_view text);
// The whole file through fd (see create_changes_file); false, with the reason,
// when a read fails.
bool read_changes_file(int fd, ChangesFileContents* contents, std::string* error);
// The message of a read that failed with error.
std::string changes_read_failure(int error);
