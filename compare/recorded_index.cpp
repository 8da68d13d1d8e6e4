#include "compare/recorded_index.h"

#include "common/globals.h"
#include "common/message_pump.h"
#include "files/random_key.h"
#include "files/stream_rest.h"
#include "record/data_file.h"
#include "text/path_escape.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr uint32_t NO_ENTRY = std::numeric_limits<uint32_t>::max();
constexpr uint32_t NO_REPEATS = std::numeric_limits<uint32_t>::max();
// Entry numbers are 32 bits; NO_ENTRY is reserved.
constexpr size_t MAX_ENTRIES = NO_ENTRY - 1;
// Entries read or indexed between two steps of a build: a pump every few
// tens of microseconds.
constexpr size_t BUILD_STEP_ENTRIES = 4096;
// How many entries ahead of the one placed the build hashes (a power of two).
constexpr size_t HASH_AHEAD = 8;

constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

// Folds the ASCII capitals of eight bytes at once onto small letters.
uint64_t fold_word(uint64_t x) {
    const uint64_t low7 = x & ~HIGH_BITS;
    const uint64_t at_least_a = low7 + (0x80 - 'A') * ONES;
    const uint64_t above_z = low7 + (0x80 - 'Z' - 1) * ONES;
    const uint64_t capitals = at_least_a & ~above_z & ~x & HIGH_BITS;
    return x | (capitals >> 2);
}

uint64_t load_word(const char* p, size_t n) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    return word;
}

bool equal_folded(std::string_view a, std::string_view b) {
    size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        if (fold_word(load_word(a.data() + i, 8)) != fold_word(load_word(b.data() + i, 8))) {
            return false;
        }
    }
    const size_t rest = a.size() - i;
    return fold_word(load_word(a.data() + i, rest)) == fold_word(load_word(b.data() + i, rest));
}

uint64_t rotate(uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

struct SipState {
    uint64_t v0, v1, v2, v3;

    void rounds(int n) {
        for (int i = 0; i < n; ++i) {
            v0 += v1;
            v1 = rotate(v1, 13);
            v1 ^= v0;
            v0 = rotate(v0, 32);
            v2 += v3;
            v3 = rotate(v3, 16);
            v3 ^= v2;
            v0 += v3;
            v3 = rotate(v3, 21);
            v3 ^= v0;
            v2 += v1;
            v1 = rotate(v1, 17);
            v1 ^= v2;
            v2 = rotate(v2, 32);
        }
    }

    void absorb(uint64_t word, int c) {
        v3 ^= word;
        rounds(c);
        v0 ^= word;
    }
};

// Little-endian, as the hash is defined, whatever the processor.
uint64_t load_little(const char* p, size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        return load_word(p, n);
    }
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i) {
        word |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    return word;
}

IndexKey fixed_key;
bool key_drawn = false;

RecordedIndex recorded_index;

} // namespace

uint64_t siphash(IndexKey key, std::string_view bytes, int c, int d, bool fold_case) {
    SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
               key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        const uint64_t word = load_little(bytes.data() + i, 8);
        s.absorb(fold_case ? fold_word(word) : word, c);
    }
    uint64_t last = load_little(bytes.data() + i, bytes.size() - i);
    if (fold_case) {
        last = fold_word(last);
    }
    s.absorb(last | (static_cast<uint64_t>(bytes.size()) << 56), c);
    s.v2 ^= 0xff;
    s.rounds(d);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

IndexKey index_key() {
    if (!key_drawn) {
        const RandomKey drawn = draw_random_key();
        fixed_key = {drawn.k0, drawn.k1};
        key_drawn = true;
    }
    return fixed_key;
}

void fix_index_key(IndexKey key) {
    fixed_key = key;
    key_drawn = true;
}

void RecordedIndex::clear() {
    entries_.clear();
    paths_.clear();
    slots_.clear();
    repeat_lists_.clear();
    next_ = 0;
}

bool RecordedIndex::build(std::string_view text, uint64_t first_entry_offset, int crc_recorded,
                          bool fold_case, std::string* error, BuildStep step) {
    return build(std::string(text), first_entry_offset, crc_recorded, fold_case, error, step);
}

bool RecordedIndex::build(std::string&& text, uint64_t first_entry_offset, int crc_recorded,
                          bool fold_case, std::string* error, BuildStep step) {
    clear();
    // The text itself holds the paths: a token is decoded in its own place,
    // which is never shorter than what it decodes to.
    paths_ = std::move(text);
    first_entry_offset_ = first_entry_offset;
    crc_recorded_ = crc_recorded != 0;
    fold_case_ = fold_case;
    key_ = index_key();
    probes_ = 0;

    // One entry per line in the usual file; reserved at once, the entries
    // are never copied to grow.
    entries_.reserve(static_cast<size_t>(std::count(paths_.begin(), paths_.end(), '\n')) + 1);
    EntryReader reader(paths_, crc_recorded_);
    for (EntryFields fields; reader.next_entry(&fields);) {
        if (entries_.size() == MAX_ENTRIES) {
            *error = "The data file holds more entries than can be compared.";
            clear();
            return false;
        }
        if (step != nullptr && entries_.size() % BUILD_STEP_ENTRIES == BUILD_STEP_ENTRIES - 1 &&
            !step()) {
            error->clear();
            clear();
            return false;
        }
        Entry entry{};
        entry.crc = fields.crc;
        entry.time = fields.time;
        entry.date = fields.date;
        entry.size = fields.size;
        entry.end = first_entry_offset + fields.end;
        entry.path_offset = static_cast<uint64_t>(fields.path.data() - paths_.data());
        entry.begins_line = fields.begins_line;
        entry.path_length = static_cast<uint32_t>(fields.path.size());
        if (fields.path.find('\\') != std::string_view::npos) {
            const std::string decoded = unescape_path(fields.path);
            std::memcpy(paths_.data() + entry.path_offset, decoded.data(), decoded.size());
            entry.path_length = static_cast<uint32_t>(decoded.size());
        }
        entries_.push_back(entry);
    }
    // Shrinking copies; it pays only where much was reserved in vain.
    if (entries_.capacity() > entries_.size() + entries_.size() / 8 + 16) {
        entries_.shrink_to_fit();
    }
    if (!index_entries(step)) {
        error->clear();
        clear();
        return false;
    }
    return true;
}

bool RecordedIndex::index_entries(BuildStep step) {
    size_t capacity = 16;
    while (capacity < 2 * entries_.size()) {
        capacity *= 2;
    }
    slots_.assign(capacity, Slot{NO_ENTRY, 0});
    const size_t mask = capacity - 1;
    // The table is larger than the caches and its slots are met at random: the
    // entry HASH_AHEAD places on is hashed and its slot fetched while this one
    // is placed, so that placing it finds the slot at hand.
    uint64_t ahead[HASH_AHEAD]; // entry j's hash at ahead[j % HASH_AHEAD]
    const auto hash_ahead = [&](size_t j) {
        const uint64_t hash = hash_path(path_of(entries_[j]));
        ahead[j % HASH_AHEAD] = hash;
        __builtin_prefetch(&slots_[(hash >> 32) & mask]);
    };
    for (size_t j = 0; j < HASH_AHEAD && j < entries_.size(); ++j) {
        hash_ahead(j);
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (step != nullptr && i % BUILD_STEP_ENTRIES == BUILD_STEP_ENTRIES - 1 && !step()) {
            return false;
        }
        Entry& entry = entries_[i];
        const std::string_view path = path_of(entry);
        const uint64_t hash = ahead[i % HASH_AHEAD];
        if (i + HASH_AHEAD < entries_.size()) {
            hash_ahead(i + HASH_AHEAD);
        }
        entry.hash = static_cast<uint32_t>(hash);
        entry.repeats = NO_REPEATS;
        for (size_t slot = (hash >> 32) & mask;; slot = (slot + 1) & mask) {
            ++probes_;
            if (slots_[slot].entry == NO_ENTRY) {
                slots_[slot] = Slot{static_cast<uint32_t>(i), entry.hash};
                break;
            }
            if (slots_[slot].hash != entry.hash) {
                continue;
            }
            Entry& first = entries_[slots_[slot].entry];
            if (same_path(first, path)) {
                if (first.repeats == NO_REPEATS) {
                    first.repeats = static_cast<uint32_t>(repeat_lists_.size());
                    repeat_lists_.push_back({slots_[slot].entry});
                }
                repeat_lists_[first.repeats].push_back(static_cast<uint32_t>(i));
                entry.repeats = first.repeats;
                break;
            }
        }
    }
    return true;
}

std::string_view RecordedIndex::path_of(const Entry& entry) const {
    return std::string_view(paths_).substr(entry.path_offset, entry.path_length);
}

bool RecordedIndex::same_path(const Entry& entry, std::string_view path) const {
    if (entry.path_length != path.size()) {
        return false;
    }
    const std::string_view recorded = path_of(entry);
    return fold_case_ ? equal_folded(recorded, path) : recorded == path;
}

// With folding on, the folded bytes are hashed so that case variants meet in
// one slot.
uint64_t RecordedIndex::hash_path(std::string_view path) const {
    return siphash(key_, path, 1, 3, fold_case_);
}

uint32_t RecordedIndex::find_first(std::string_view path, uint64_t hash) {
    const size_t mask = slots_.size() - 1;
    const auto tag = static_cast<uint32_t>(hash);
    for (size_t slot = (hash >> 32) & mask;; slot = (slot + 1) & mask) {
        ++probes_;
        const Slot& candidate = slots_[slot];
        if (candidate.entry == NO_ENTRY) {
            return NO_ENTRY;
        }
        if (candidate.hash == tag && same_path(entries_[candidate.entry], path)) {
            return candidate.entry;
        }
    }
}

int RecordedIndex::find(std::string_view path, uint32_t* crc, uint16_t* time, uint16_t* date,
                        int64_t* size) {
    if (entries_.empty()) {
        return 0;
    }
    // An unchanged tree asks for the entry the search reads next; that entry
    // is the answer without a look at the hash.
    const size_t next = next_ == entries_.size() ? 0 : next_;
    uint32_t match = static_cast<uint32_t>(next);
    if (!same_path(entries_[next], path)) {
        match = find_first(path, hash_path(path));
    }
    if (match == NO_ENTRY) {
        return 0;
    }
    if (entries_[match].repeats != NO_REPEATS) {
        // The circle starts at next_: the first repeat at or after it, else
        // the first repeat of all.
        const std::vector<uint32_t>& list = repeat_lists_[entries_[match].repeats];
        const auto at = std::lower_bound(list.begin(), list.end(), next_);
        match = at == list.end() ? list.front() : *at;
    }
    Entry& entry = entries_[match];
    // The mark is kept on the path's first entry, where line_path looks.
    if (entry.repeats == NO_REPEATS) {
        entry.found = true;
    } else {
        entries_[repeat_lists_[entry.repeats].front()].found = true;
    }
    if (crc_recorded_) {
        *crc = entry.crc;
    }
    *time = entry.time;
    *date = entry.date;
    *size = entry.size;
    next_ = match + size_t{1};
    return 1;
}

bool RecordedIndex::holds(std::string_view path) {
    return !entries_.empty() && find_first(path, hash_path(path)) != NO_ENTRY;
}

bool RecordedIndex::line_path(size_t i, std::string_view* path, bool* found) const {
    const Entry& entry = entries_[i];
    if (!entry.begins_line) {
        return false;
    }
    *path = path_of(entry);
    *found = entry.repeats == NO_REPEATS ? entry.found
                                         : entries_[repeat_lists_[entry.repeats].front()].found;
    return true;
}

uint64_t RecordedIndex::position() const {
    return next_ == 0 ? first_entry_offset_ : entries_[next_ - 1].end;
}

size_t RecordedIndex::memory_bytes() const {
    size_t bytes = entries_.capacity() * sizeof(Entry) + slots_.capacity() * sizeof(Slot) +
                   repeat_lists_.capacity() * sizeof(std::vector<uint32_t>);
    for (const std::vector<uint32_t>& list : repeat_lists_) {
        bytes += list.capacity() * sizeof(uint32_t);
    }
    return bytes;
}

namespace {

enum class IndexState { CLOSED, UNREAD, READY, CANCELLED, FAILED };

IndexState index_state = IndexState::CLOSED;
FILE* unread_stream; // the data file the run opened, while it is UNREAD
int unread_crc_recorded;
std::string index_failure; // why it FAILED

// A step of a build inside the run: the window stays alive, and a cancel
// stops the build.
bool run_goes_on() {
    pump_one_message();
    return RunState != RUN_IDLE;
}

std::string read_failure(int error) {
    return std::string("cannot be compared:\nThe data file could not be read: ") +
           std::strerror(error);
}

} // namespace

void open_recorded_index(FILE* data_stream, int crc_recorded) {
    recorded_index = RecordedIndex();
    index_state = IndexState::UNREAD;
    unread_stream = data_stream;
    unread_crc_recorded = crc_recorded;
    index_failure.clear();
}

bool ready_recorded_index() {
    if (index_state != IndexState::UNREAD) {
        return index_state == IndexState::READY;
    }
    index_state = IndexState::FAILED;
    try {
        // The stream stands at the first entry, and is given back there.
        std::string text;
        uint64_t first_entry = 0;
        int read_error = 0;
        switch (read_stream_rest(unread_stream, &text, &first_entry, &read_error, run_goes_on)) {
        case RestRead::read:
            break;
        case RestRead::cancelled:
            index_state = IndexState::CANCELLED;
            return false;
        case RestRead::failed:
            index_failure = read_failure(read_error);
            return false;
        }
        std::string error;
        if (!recorded_index.build(std::move(text), first_entry, unread_crc_recorded,
                                  PATHS_FOLD_CASE, &error, run_goes_on)) {
            if (error.empty()) {
                index_state = IndexState::CANCELLED;
            } else {
                index_failure = "cannot be compared:\n" + error;
            }
            return false;
        }
    } catch (const std::bad_alloc&) {
        recorded_index = RecordedIndex();
        index_failure = "is too large to compare: there is not enough memory.";
        return false;
    }
    index_state = IndexState::READY;
    return true;
}

const std::string& recorded_index_failure() {
    return index_failure;
}

void close_recorded_index() {
    // Moved out and dropped: an empty index assigned over it would leave the
    // paths' buffer allocated, the size of the data file, for reuse.
    RecordedIndex closed = std::move(recorded_index);
    recorded_index = RecordedIndex();
    index_state = IndexState::CLOSED;
    unread_stream = nullptr;
    index_failure.clear();
}

int is_recorded(const std::string& path) {
    if (index_state != IndexState::READY)
        return -1;
    return recorded_index.holds(path) ? 1 : 0;
}

size_t recorded_entry_count() {
    return recorded_index.entry_count();
}

bool recorded_line_path(size_t i, std::string_view* path, bool* found) {
    return recorded_index.line_path(i, path, found);
}

int find_recorded(const char* path, uint32_t* crc, uint16_t* time, uint16_t* date, int64_t* size) {
    pump_one_message();
    if (!ready_recorded_index()) {
        return LOOKUP_UNANSWERED;
    }
    return recorded_index.find(path, crc, time, date, size);
}
