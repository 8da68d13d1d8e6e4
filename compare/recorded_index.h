// The comparison's lookup of recorded entries. The data file is read once into
// an index (its bytes, the entries in file order as offsets into them, a hash
// from path to its entries), and every lookup answers exactly as a circular
// search over the file's entry lines would: the first entry with the path at
// or after the current position, in circular order; a hit moves the position
// behind the match, a miss leaves it.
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

struct EntryFields;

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
    // The same, keeping text itself: the file's bytes are held once, and the
    // index adds only offsets into them.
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
    // a damaged line leaves (its surplus fields). A decoded path is held for
    // the caller until the next call.
    bool line_path(size_t i, std::string_view* path, bool* found) const;

    // Whether a lookup of path would find an entry; the position stays.
    bool holds(std::string_view path) const;

    // The file offset at which a circular search over the file would now
    // stand: the first entry's offset, or right after the last field read of
    // the latest match.
    uint64_t position() const;

    size_t entry_count() const { return entries_.size(); }
    // Bytes the index holds beside the file's text, and that text's bytes.
    size_t memory_bytes() const;
    size_t text_bytes() const { return text_.capacity(); }
    // Slots of the table looked at so far, by the build and by lookups: what
    // a crowded table makes grow.
    uint64_t probes() const { return probes_; }

  private:
    // An entry is the offset in text_ of its path field, shifted past these
    // marks. Its values are read again from there when a lookup finds it.
    enum EntryMark : uint64_t {
        ESCAPED = 1,     // the path field holds a backslash: it is decoded to be compared
        BEGINS_LINE = 2, // the path is the first field of a line
        REPEATED = 4,    // the path is recorded more than once: its entries are in a repeat group
        FOUND = 8,       // on a path's first entry: a lookup has found the path
    };
    static constexpr int MARK_BITS = 4;

    // The path of entry as a lookup compares it: its field, or that field
    // decoded into *decoded.
    std::string_view path_of(uint64_t entry, std::string* decoded) const;
    bool same_path(uint64_t entry, std::string_view path) const;
    uint64_t hash_path(std::string_view path) const;
    // The first entry of the path, or NO_ENTRY.
    uint32_t find_first(std::string_view path, uint64_t hash) const;
    EntryFields fields_of(size_t i) const;
    bool index_entries(BuildStep step);
    void group_repeats(std::vector<std::pair<uint32_t, uint32_t>>* repeats);
    void clear();

    std::string text_;
    std::vector<uint64_t> entries_;
    // Open addressing over the first entry of every distinct path, at most
    // half full. A slot is 0 when empty, else the entry's number plus one in
    // its low entry_bits_ bits and, above them, as many bits of the path's
    // hash as are left, so that a miss rarely touches an entry.
    std::vector<uint32_t> slots_;
    int entry_bits_ = 1;
    uint32_t slot_of(size_t i, uint32_t tag) const {
        return static_cast<uint32_t>((uint64_t{tag} << entry_bits_) | (i + 1));
    }
    uint32_t entry_in(uint32_t slot) const {
        return static_cast<uint32_t>((slot & ((uint64_t{1} << entry_bits_) - 1)) - 1);
    }
    uint32_t tag_in(uint32_t slot) const {
        return static_cast<uint32_t>(uint64_t{slot} >> entry_bits_);
    }
    uint32_t tag_of(uint64_t hash) const {
        return static_cast<uint32_t>(hash & ((uint64_t{1} << (32 - entry_bits_)) - 1));
    }
    // The paths recorded more than once: their entries in file order, one
    // group after another, and each group's first entry and start there, by
    // first entry.
    struct RepeatGroup {
        uint32_t first;
        uint32_t start;
    };
    std::vector<uint32_t> repeats_;
    std::vector<RepeatGroup> groups_;
    uint64_t first_entry_offset_ = 0;
    bool crc_recorded_ = false;
    bool fold_case_ = PATHS_FOLD_CASE;
    IndexKey key_{};
    mutable uint64_t probes_ = 0;
    // Room for decoding an escaped path: one for the entry a lookup compares,
    // one for the path line_path gives.
    mutable std::string compared_;
    mutable std::string line_path_;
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
