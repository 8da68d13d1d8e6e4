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
// written escaped (text/path_escape.h) and read decoded.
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
// bytes are tested only when the caller flushes or closes the stream. No other
// thread may use the stream meanwhile: write_entry takes no lock.
bool write_header(FILE* stream, const DataFileHeader& header);
bool write_entry(FILE* stream, const FileEntry& entry, bool with_crc);

// ---------------------------------------------------------------------------
// Reading: CR LF and a bare LF both end a line. Fields are runs of bytes other
// than white space (space, tab, LF, VT, FF, CR), separated by any amount of it.
// ---------------------------------------------------------------------------

enum class DataFileRead {
    ok,
    cannot_open,   // read_data_file only: the file could not be opened or read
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

// The path field that begins at start in text: the bytes up to the first
// white space or the text's end.
std::string_view path_field_at(std::string_view text, size_t start);

// An entry as the text of the entry lines holds it.
struct EntryFields {
    std::string_view path; // the path field, still escaped (unescape_path decodes it)
    uint32_t crc = 0;      // 0 in a file without crcs
    uint16_t time = 0;     // DOS packed time
    uint16_t date = 0;     // DOS packed date
    int64_t size = 0;
    size_t end = 0;           // offset in the text right after the entry's last field read
    bool begins_line = false; // the path is the first field of a line
};

// The one reader of entry lines, which the comparison and every tool use. It
// reads text, the data file's bytes from its first entry line to its end:
// - An entry is a path field and then four numbers (crc, time, date, size),
//   or three without the crc. It is read field by field, so a line with the
//   wrong field count is read across line ends.
// - A number is an optional sign and decimal digits; it ends at the first byte
//   that is not a digit, and the rest of that field is read as the next field.
//   A field without digits ends the entry early: the entry keeps the path and
//   the numbers read so far, the others are 0, and the next entry begins with
//   that field as its path.
// - Values out of range are not rejected. An unsigned field (crc, time, date)
//   takes the low bits of the number as the C library's unsigned conversion
//   gives it (a time of 65537 reads as 1, -1 as 65535; beyond 64 bits the
//   value is all ones); a size beyond the 64-bit range reads as the nearest
//   limit.
// - An entry cut short by the end of the text is not an entry. An entry whose
//   last field is complete but not followed by a line end counts, so a file
//   that lacks only its final line end loses nothing.
// - A path field is as long as it is and may hold any byte but white space
//   (a NUL too, which names no file).
class EntryReader {
  public:
    EntryReader(std::string_view text, bool with_crc) : text_(text), with_crc_(with_crc) {}
    // Reads on from start, where an entry's path field begins: the entry read
    // next is the one read there before, so an entry can be read again from
    // its offset alone.
    EntryReader(std::string_view text, bool with_crc, size_t start)
        : text_(text), with_crc_(with_crc), pos_(start) {}
    // The next entry; false when none is left.
    bool next_entry(EntryFields* entry);

  private:
    // A number field as read: sign, magnitude and whether the magnitude passed 64 bits.
    struct Number {
        bool negative = false;
        bool overflow = false;
        uint64_t magnitude = 0;
    };
    bool skip_space();
    bool read_token(std::string_view* token);
    bool read_number(Number* number);
    static uint64_t unsigned_value(const Number& n);
    static int64_t signed_value(const Number& n);

    std::string_view text_;
    bool with_crc_;
    size_t pos_ = 0;
    bool met_end_ = false; // the latest read went up to the text's end
};

// A whole data file, for tools and tests: the header, and the entries as
// EntryReader reads them with the header's crc_recorded, paths decoded.
struct DataFileContents {
    DataFileHeader header;
    std::vector<FileEntry> entries;
};
// Reads the regular file at path (anything else there is cannot_open). Other
// than ok, *contents is left as it was.
DataFileRead read_data_file(const char* path, DataFileContents* contents);
