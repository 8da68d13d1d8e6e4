#include "compare/recorded_index.h"

#include "common/globals.h"
#include "common/message_pump.h"
#include "files/random_key.h"
#include "files/stream_rest.h"
#include "record/data_file.h"
#include "text/path_escape.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr uint32_t NO_ENTRY = std::numeric_limits<uint32_t>::max();
// Entry numbers are 32 bits, and a slot holds one plus the number; NO_ENTRY is
// reserved.
constexpr size_t MAX_ENTRIES = NO_ENTRY - 1;
// An entry's offset takes the 60 bits above its marks.
constexpr size_t MAX_TEXT = (uint64_t{1} << 60) - 1;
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
    text_.clear();
    entries_.clear();
    slots_.clear();
    repeats_.clear();
    groups_.clear();
    next_ = 0;
}

bool RecordedIndex::build(std::string_view text, uint64_t first_entry_offset, int crc_recorded,
                          bool fold_case, std::string* error, BuildStep step) {
    return build(std::string(text), first_entry_offset, crc_recorded, fold_case, error, step);
}

bool RecordedIndex::build(std::string&& text, uint64_t first_entry_offset, int crc_recorded,
                          bool fold_case, std::string* error, BuildStep step) {
    clear();
    text_ = std::move(text);
    first_entry_offset_ = first_entry_offset;
    crc_recorded_ = crc_recorded != 0;
    fold_case_ = fold_case;
    key_ = index_key();
    probes_ = 0;
    if (text_.size() > MAX_TEXT) {
        *error = "The data file is larger than can be compared.";
        clear();
        return false;
    }

    // One entry per line in the usual file; reserved at once, the entries
    // are never copied to grow.
    entries_.reserve(static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1);
    EntryReader reader(text_, crc_recorded_);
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
        uint64_t entry = static_cast<uint64_t>(fields.path.data() - text_.data()) << MARK_BITS;
        if (fields.path.find('\\') != std::string_view::npos) {
            entry |= ESCAPED;
        }
        if (fields.begins_line) {
            entry |= BEGINS_LINE;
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
    slots_.assign(capacity, 0);
    entry_bits_ = std::max(1, static_cast<int>(std::bit_width(entries_.size())));
    const size_t mask = capacity - 1;
    // Each later entry of a path recorded before, with the path's first entry.
    std::vector<std::pair<uint32_t, uint32_t>> repeats;
    // The table is larger than the caches and its slots are met at random: the
    // entry HASH_AHEAD places on is hashed and its slot fetched while this one
    // is placed, so that placing it finds the slot at hand.
    uint64_t ahead[HASH_AHEAD]; // entry j's hash at ahead[j % HASH_AHEAD]
    std::string ahead_decoded;
    const auto hash_ahead = [&](size_t j) {
        const uint64_t hash = hash_path(path_of(entries_[j], &ahead_decoded));
        ahead[j % HASH_AHEAD] = hash;
        __builtin_prefetch(&slots_[(hash >> 32) & mask]);
    };
    for (size_t j = 0; j < HASH_AHEAD && j < entries_.size(); ++j) {
        hash_ahead(j);
    }
    std::string decoded;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (step != nullptr && i % BUILD_STEP_ENTRIES == BUILD_STEP_ENTRIES - 1 && !step()) {
            return false;
        }
        const uint64_t hash = ahead[i % HASH_AHEAD];
        if (i + HASH_AHEAD < entries_.size()) {
            hash_ahead(i + HASH_AHEAD);
        }
        const uint32_t tag = tag_of(hash);
        for (size_t slot = (hash >> 32) & mask;; slot = (slot + 1) & mask) {
            ++probes_;
            const uint32_t taken = slots_[slot];
            if (taken == 0) {
                slots_[slot] = slot_of(i, tag);
                break;
            }
            if (tag_in(taken) != tag) {
                continue;
            }
            const uint32_t first = entry_in(taken);
            if (same_path(entries_[first], path_of(entries_[i], &decoded))) {
                entries_[first] |= REPEATED;
                entries_[i] |= REPEATED;
                repeats.emplace_back(first, static_cast<uint32_t>(i));
                break;
            }
        }
    }
    group_repeats(&repeats);
    return true;
}

void RecordedIndex::group_repeats(std::vector<std::pair<uint32_t, uint32_t>>* repeats) {
    // Within a path the later entries stay in file order.
    std::stable_sort(repeats->begin(), repeats->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    repeats_.reserve(repeats->size() + repeats->size() / 2);
    for (size_t i = 0; i < repeats->size(); ++i) {
        const uint32_t first = (*repeats)[i].first;
        if (i == 0 || (*repeats)[i - 1].first != first) {
            groups_.push_back({first, static_cast<uint32_t>(repeats_.size())});
            repeats_.push_back(first);
        }
        repeats_.push_back((*repeats)[i].second);
    }
    repeats_.shrink_to_fit();
}

std::string_view RecordedIndex::path_of(uint64_t entry, std::string* decoded) const {
    const std::string_view field = path_field_at(text_, entry >> MARK_BITS);
    if ((entry & ESCAPED) == 0) {
        return field;
    }
    unescape_path_to(field, decoded);
    return *decoded;
}

bool RecordedIndex::same_path(uint64_t entry, std::string_view path) const {
    const std::string_view recorded = path_of(entry, &compared_);
    if (recorded.size() != path.size()) {
        return false;
    }
    return fold_case_ ? equal_folded(recorded, path) : recorded == path;
}

// With folding on, the folded bytes are hashed so that case variants meet in
// one slot.
uint64_t RecordedIndex::hash_path(std::string_view path) const {
    return siphash(key_, path, 1, 3, fold_case_);
}

uint32_t RecordedIndex::find_first(std::string_view path, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = tag_of(hash);
    for (size_t slot = (hash >> 32) & mask;; slot = (slot + 1) & mask) {
        ++probes_;
        const uint32_t taken = slots_[slot];
        if (taken == 0) {
            return NO_ENTRY;
        }
        if (tag_in(taken) == tag && same_path(entries_[entry_in(taken)], path)) {
            return entry_in(taken);
        }
    }
}

// The entry as the file's one reader read it when the index was built.
EntryFields RecordedIndex::fields_of(size_t i) const {
    EntryReader reader(text_, crc_recorded_, entries_[i] >> MARK_BITS);
    EntryFields fields;
    const bool read = reader.next_entry(&fields);
    assert(read);
    (void)read;
    return fields;
}

int RecordedIndex::find(std::string_view path, uint32_t* crc, uint16_t* time, uint16_t* date,
                        int64_t* size) {
    if (entries_.empty()) {
        return 0;
    }
    // An unchanged tree asks for the entry the search reads next; that entry
    // is the answer without a look at the hash, and, being the first at or
    // after the position, the right one of a repeated path's entries too.
    const size_t next = next_ == entries_.size() ? 0 : next_;
    uint32_t match = static_cast<uint32_t>(next);
    uint32_t first = match;
    if (!same_path(entries_[next], path)) {
        first = find_first(path, hash_path(path));
        if (first == NO_ENTRY) {
            return 0;
        }
        match = first;
        if ((entries_[first] & REPEATED) != 0) {
            // The circle starts at next_: the first entry at or after it,
            // else the path's first entry.
            const auto group = std::lower_bound(
                groups_.begin(), groups_.end(), first,
                [](const RepeatGroup& g, uint32_t entry) { return g.first < entry; });
            const auto begin = repeats_.begin() + group->start;
            const auto end =
                group + 1 == groups_.end() ? repeats_.end() : repeats_.begin() + group[1].start;
            const auto at = std::lower_bound(begin, end, next_);
            match = at == end ? first : *at;
        }
    } else if ((entries_[next] & REPEATED) != 0) {
        first = find_first(path, hash_path(path));
    }
    // The mark is kept on the path's first entry, where line_path looks.
    entries_[first] |= FOUND;
    const EntryFields fields = fields_of(match);
    if (crc_recorded_) {
        *crc = fields.crc;
    }
    *time = fields.time;
    *date = fields.date;
    *size = fields.size;
    next_ = match + size_t{1};
    return 1;
}

bool RecordedIndex::holds(std::string_view path) const {
    return !entries_.empty() && find_first(path, hash_path(path)) != NO_ENTRY;
}

bool RecordedIndex::line_path(size_t i, std::string_view* path, bool* found) const {
    const uint64_t entry = entries_[i];
    if ((entry & BEGINS_LINE) == 0) {
        return false;
    }
    *path = path_of(entry, &line_path_);
    const uint32_t first =
        (entry & REPEATED) == 0 ? static_cast<uint32_t>(i) : find_first(*path, hash_path(*path));
    *found = (entries_[first] & FOUND) != 0;
    return true;
}

uint64_t RecordedIndex::position() const {
    return next_ == 0 ? first_entry_offset_ : first_entry_offset_ + fields_of(next_ - 1).end;
}

size_t RecordedIndex::memory_bytes() const {
    return entries_.capacity() * sizeof(uint64_t) + slots_.capacity() * sizeof(uint32_t) +
           repeats_.capacity() * sizeof(uint32_t) + groups_.capacity() * sizeof(RepeatGroup);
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
