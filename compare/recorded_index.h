// The comparison's lookup of recorded entries. The data file is read once into
// an index (entries in file order, a hash from path to its entries), and every
// lookup answers exactly as a circular search over the file's entry lines
// would: the first entry with the path at or after the current position, in
// circular order; a hit moves the position behind the match, a miss leaves it.
//
// The entry lines, malformed ones included, are read by the data file's one
// reader (EntryReader in record/data_file.h). Besides:
// - The path field is decoded (\ooo escapes) before it is compared; a path is
//   never too long.
// - The header is never an entry: after the last entry the circle goes on at
//   the first entry's offset, the one the header read left (blank lines after
//   the header cannot make a miss circle for ever).
#pragma once

#include "compare/path_case.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class RecordedIndex {
  public:
    // Indexes the entries of text, the data file's bytes from its first entry
    // to its end; first_entry_offset is where text begins in the file, so that
    // positions are file offsets. Replaces what the index held. False (with
    // the reason) only for a file of more entries than the index can number.
    bool build(std::string_view text, uint64_t first_entry_offset, int crc_recorded, bool fold_case,
               std::string* error);
    // The same, keeping text as the store of the decoded paths, so that the
    // file's bytes are held once.
    bool build(std::string&& text, uint64_t first_entry_offset, int crc_recorded, bool fold_case,
               std::string* error);

    // The lookup. 1: the out-parameters hold the entry's values, crc only when
    // the file records crcs (else it is left as it was). 0: nothing is
    // written and the position stays.
    int find(std::string_view path, uint32_t* crc, uint16_t* time, uint16_t* date, int64_t* size);

    // For the deleted-files pass, which tests the path of every entry line:
    // entry i's path when the entry begins a line of the file, and whether a
    // lookup has found that path since the index was built (the walk has just
    // seen the file). False for an entry that begins inside a line, which only
    // a damaged line leaves (its surplus fields).
    bool line_path(size_t i, std::string_view* path, bool* found) const;

    // The file offset at which a circular search over the file would now
    // stand: the first entry's offset, or right after the last field read of
    // the latest match.
    uint64_t position() const;

    size_t entry_count() const { return entries_.size(); }
    // Bytes the index holds beside the text that holds the decoded paths, and
    // that text's bytes.
    size_t memory_bytes() const;
    size_t path_bytes() const { return paths_.capacity(); }

  private:
    struct Entry {
        uint64_t path_offset; // into paths_, the text the index was built from
        uint64_t end;         // file offset right after the entry's last field
        int64_t size;
        uint32_t path_length;
        uint32_t crc;
        uint32_t hash;
        uint32_t repeats; // for a path recorded more than once: index into repeat_lists_, else
                          // NO_REPEATS
        uint16_t time;
        uint16_t date;
        bool found;       // on a path's first entry: a lookup has found the path
        bool begins_line; // the path is the first field of a line
    };

    std::string_view path_of(const Entry& entry) const;
    bool same_path(const Entry& entry, std::string_view path) const;
    uint64_t hash_path(std::string_view path) const;
    // The first entry of the path, or NO_ENTRY.
    uint32_t find_first(std::string_view path, uint64_t hash) const;
    void index_entries();

    std::vector<Entry> entries_;
    std::string paths_;
    // Open addressing over the first entry of every distinct path; the slot
    // keeps the hash too, so that a miss rarely touches an entry.
    struct Slot {
        uint32_t entry;
        uint32_t hash;
    };
    std::vector<Slot> slots_;
    // For each path recorded more than once: all its entries in file order.
    std::vector<std::vector<uint32_t>> repeat_lists_;
    uint64_t first_entry_offset_ = 0;
    bool crc_recorded_ = false;
    bool fold_case_ = PATHS_FOLD_CASE;
    // The entry a circular search reads next; entries_.size() after a match on
    // the last entry (its next read meets the end and wraps).
    size_t next_ = 0;
};

// The program-wide index of one comparison, built from data_stream as it
// stands after the header (at the first entry). The stream's position is
// kept. False, with the reason, when the file cannot be read.
bool open_recorded_index(FILE* data_stream, int crc_recorded, std::string* error);
void close_recorded_index();

// The lookup of the comparison walk, one call per file visited, over the open
// index. Pumps one message per call (the index replaces the scan, so there is
// no record-by-record loop to pump in). Result and out-parameters as
// RecordedIndex::find: on a miss they are left as they were.
int find_recorded(const char* path, uint32_t* crc, uint16_t* time, uint16_t* date, int64_t* size);
// RecordedIndex::entry_count and line_path of the program-wide index.
size_t recorded_entry_count();
bool recorded_line_path(size_t i, std::string_view* path, bool* found);
