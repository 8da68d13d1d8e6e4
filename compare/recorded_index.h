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
//
// The hash is SipHash-1-3 under a key drawn at random once per process, so no
// set of paths made in advance can crowd one slot of the table.
#pragma once

#include "compare/path_case.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct IndexKey {
    uint64_t k0;
    uint64_t k1;
};

// SipHash with c rounds per word and d rounds at the end; the index uses 1
// and 3. With fold_case the ASCII capitals are hashed as small letters.
uint64_t siphash(IndexKey key, std::string_view bytes, int c, int d, bool fold_case);

// The key of the indexes this process builds: drawn from the kernel's random
// source at the first use.
IndexKey index_key();
// Fixes the key for the rest of the process, so that a test or a fuzz run
// that fails replays.
void fix_index_key(IndexKey key);

// Called between steps of a build, every few thousand entries; false stops
// the build.
using BuildStep = bool (*)();

class RecordedIndex {
  public:
    // Indexes the entries of text, the data file's bytes from its first entry
    // to its end; first_entry_offset is where text begins in the file, so that
    // positions are file offsets. Replaces what the index held. False (with
    // the reason) for a file of more entries than the index can number, and
    // (with an empty reason, the index left empty) when step returns false.
    bool build(std::string_view text, uint64_t first_entry_offset, int crc_recorded, bool fold_case,
               std::string* error, BuildStep step = nullptr);
    // The same, keeping text as the store of the decoded paths, so that the
    // file's bytes are held once.
    bool build(std::string&& text, uint64_t first_entry_offset, int crc_recorded, bool fold_case,
               std::string* error, BuildStep step = nullptr);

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

    // Whether a lookup of path would find an entry; the position stays.
    bool holds(std::string_view path);

    // The file offset at which a circular search over the file would now
    // stand: the first entry's offset, or right after the last field read of
    // the latest match.
    uint64_t position() const;

    size_t entry_count() const { return entries_.size(); }
    // Bytes the index holds beside the text that holds the decoded paths, and
    // that text's bytes.
    size_t memory_bytes() const;
    size_t path_bytes() const { return paths_.capacity(); }
    // Slots of the table looked at so far, by the build and by lookups: what
    // a crowded table makes grow.
    uint64_t probes() const { return probes_; }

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
    uint32_t find_first(std::string_view path, uint64_t hash);
    bool index_entries(BuildStep step);
    void clear();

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
    IndexKey key_{};
    uint64_t probes_ = 0;
    // The entry a circular search reads next; entries_.size() after a match on
    // the last entry (its next read meets the end and wraps).
    size_t next_ = 0;
};

// The program-wide index of one comparison. Nothing of the data file is read
// when the run opens it: the index is built from data_stream as it stands
// after the header (at the first entry) when the run first needs it, at the
// first lookup, inside the run. The stream's position is kept.
void open_recorded_index(FILE* data_stream, int crc_recorded);
void close_recorded_index();
// Builds the index unless it is built: reads the data file, then indexes it,
// pumping one message between blocks read and every few thousand entries, and
// stops when RunState has become idle (a cancel). True when the index is
// ready. False when it was cancelled, or failed: recorded_index_failure then
// says why, in words that follow the data file's name.
bool ready_recorded_index();
const std::string& recorded_index_failure();

// What find_recorded returns when the index could not be built: nothing is
// known of the file.
constexpr int LOOKUP_UNANSWERED = -1;

// The lookup of the comparison walk, one call per file visited, over the open
// index, which the first call builds. Pumps one message per call (the index
// replaces the scan, so there is no record-by-record loop to pump in). Result
// and out-parameters as RecordedIndex::find: on a miss they are left as they
// were; LOOKUP_UNANSWERED when ready_recorded_index fails.
int find_recorded(const char* path, uint32_t* crc, uint16_t* time, uint16_t* date, int64_t* size);
// Whether the program-wide index holds path (RecordedIndex::holds): 1 or 0,
// and -1 while the index is not built (it is built at the first lookup, never
// here).
int is_recorded(const std::string& path);
// RecordedIndex::entry_count and line_path of the program-wide index.
size_t recorded_entry_count();
bool recorded_line_path(size_t i, std::string_view* path, bool* found);
