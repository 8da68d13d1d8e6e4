// The data file: four header lines, then one entry line per recorded file.
//
//   ORVIK_TELMAR
//   Monday 05/12/1994  09:07'03"
//   1 1
//   /WORK/
//   /WORK/ABC.TXT 891568578 18628 7557 3
//
// Line 3 is crc_recorded and the recursion flag; an entry line is the path,
// [crc,] DOS time, DOS date and size. Every line ends with CR LF. Paths are
// written escaped (record/path_escape.h) and read decoded.
#pragma once

#include "record/file_entry.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Longest stamp a reader takes; the program writes fewer than 40 characters.
inline constexpr size_t DATA_FILE_MAX_STAMP = 1024;

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// The stamp of line 2: "%A %d/%m/%Y  %H:%M'%S\"" with the English weekday name
// whatever the locale, e.g. Monday 05/12/1994  09:07'03".
std::string format_stamp(const std::tm& local);
// The four header lines, each ending with CR LF.
std::string format_header(const DataFileHeader& header);
// Appends one entry line, CR LF included; the crc only when with_crc.
void append_entry_line(std::string& out, const FileEntry& entry, bool with_crc);

// Write to a stream opened in binary mode; false when a write failed. Buffered
// bytes are tested only when the caller flushes or closes the stream.
bool write_header(FILE* stream, const DataFileHeader& header);
bool write_entry(FILE* stream, const FileEntry& entry, bool with_crc);

// ---------------------------------------------------------------------------
// Reading: CR LF and a bare LF both end a line. Fields are runs of bytes other
// than white space (space, tab, LF, VT, FF, CR).
// ---------------------------------------------------------------------------

enum class DataFileRead {
    ok,
    cannot_open,   // read_data_file only: the file could not be opened
    not_data_file, // fewer than 12 bytes, or the first 12 are not the marker
    damaged,       // the marker is there but the rest of the header is not readable
};

// Reads the header from the beginning of stream: the 12-byte marker compared
// exactly, one character after it discarded (a CR LF counts as one), the stamp
// as the rest of that line, two decimal integers of int range, then the
// startdir field. On ok the stream stands after the white space that follows
// startdir, at the first entry line, and *header holds the values; otherwise
// *header is unchanged and the stream stands somewhere in the header. damaged
// means: the file ends early, a number is missing or not a plain decimal of int
// range, the stamp is longer than DATA_FILE_MAX_STAMP, or the startdir field
// holds a NUL byte. A path field may be of any length: a walk reaches paths
// longer than the system's PATH_MAX through directory descriptors.
DataFileRead read_data_file_header(FILE* stream, DataFileHeader* header);

// The start directory a data file names, as the comparison walks it: absolute,
// each run of "/" folded into one, a "/" added at the end when missing. false,
// with *dir unchanged, for a relative directory or one with a "." or ".."
// component, which would walk a tree other than the one its text seems to name.
bool plain_start_directory(std::string_view written, std::string* dir);

enum class EntryRead {
    ok,
    end,     // no field is left: the end of the file (or a read error)
    damaged, // an entry was there but not readable; reading may go on
};

// Reads the next entry field by field, across line ends as fields come: path,
// crc (when with_crc), time, date, size. The stream then stands right after the
// size field, before the line end. An entry is damaged when its path field
// holds a NUL byte, or a number field is not
// a plain decimal in range (crc 0..4294967295, time and date 0..65535, size a
// signed 64-bit value), or the file ends inside it. A bad number field that
// begins with a digit or a sign is consumed and the entry's remaining fields
// are read all the same; a field that cannot begin a number ends the entry and
// is left unread, so the next read takes it as the next entry's path (a line
// with a field too few or too many thus costs one damaged entry). On damaged
// *entry holds the fields read up to the fault and is not to be used.
EntryRead read_entry(FILE* stream, bool with_crc, FileEntry* entry);

// The path-only pass: takes the first field of the next line that has one and
// skips the rest of that line with its line end. damaged: the field holds a
// NUL byte (the line is skipped all the same). A last line without a line end
// is read like any other.
EntryRead read_next_recorded_path(FILE* stream, std::string* path);

// Goes back to the beginning of stream and skips exactly four lines, so that
// the stream stands at the first entry line. false when the file ended before
// the fourth line's end (the stream is then at the end) or could not be rewound.
bool rewind_to_entries(FILE* stream);

// A whole data file, for tools and tests.
struct DataFileContents {
    DataFileHeader header;
    std::vector<FileEntry> entries; // the readable entries in file order
    size_t damaged_entries = 0;     // entries passed over as damaged
};
// Reads the file at path; entries are read by read_entry with the header's
// crc_recorded. Other than ok, *contents is left as it was.
DataFileRead read_data_file(const char* path, DataFileContents* contents);
