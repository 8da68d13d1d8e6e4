#include "compare/recorded_index.h"

#include "common/message_pump.h"
#include "record/data_file.h"
#include "record/path_escape.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

constexpr uint32_t NO_ENTRY = std::numeric_limits<uint32_t>::max();
constexpr uint32_t NO_REPEATS = std::numeric_limits<uint32_t>::max();
// Entry numbers are 32 bits; NO_ENTRY is reserved.
constexpr size_t MAX_ENTRIES = NO_ENTRY - 1;
constexpr size_t READ_BLOCK = 1 << 20;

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

RecordedIndex recorded_index;

} // namespace

bool RecordedIndex::build(std::string_view text, uint64_t first_entry_offset, int crc_recorded,
                          bool fold_case, std::string* error) {
    return build(std::string(text), first_entry_offset, crc_recorded, fold_case, error);
}

bool RecordedIndex::build(std::string&& text, uint64_t first_entry_offset, int crc_recorded,
                          bool fold_case, std::string* error) {
    entries_.clear();
    // The text itself holds the paths: a token is decoded in its own place,
    // which is never shorter than what it decodes to.
    paths_ = std::move(text);
    slots_.clear();
    repeat_lists_.clear();
    first_entry_offset_ = first_entry_offset;
    crc_recorded_ = crc_recorded != 0;
    fold_case_ = fold_case;
    next_ = 0;

    // One entry per line in the usual file; reserved at once, the entries
    // are never copied to grow.
    entries_.reserve(static_cast<size_t>(std::count(paths_.begin(), paths_.end(), '\n')) + 1);
    EntryReader reader(paths_, crc_recorded_);
    for (EntryFields fields; reader.next(&fields);) {
        if (entries_.size() == MAX_ENTRIES) {
            *error = "The data file holds more entries than can be compared.";
            entries_.clear();
            paths_.clear();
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
    index_entries();
    return true;
}

void RecordedIndex::index_entries() {
    size_t capacity = 16;
    while (capacity < 2 * entries_.size()) {
        capacity *= 2;
    }
    slots_.assign(capacity, Slot{NO_ENTRY, 0});
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        const std::string_view path = path_of(entry);
        const uint64_t hash = hash_path(path);
        entry.hash = static_cast<uint32_t>(hash);
        entry.repeats = NO_REPEATS;
        for (size_t slot = (hash >> 32) & mask;; slot = (slot + 1) & mask) {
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

// Eight bytes per step; with folding on, the folded bytes are hashed so that
// case variants meet in one slot.
uint64_t RecordedIndex::hash_path(std::string_view path) const {
    constexpr uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;
    uint64_t hash = path.size() * MULTIPLIER;
    size_t i = 0;
    for (;; i += 8) {
        const size_t n = std::min<size_t>(8, path.size() - i);
        uint64_t word = load_word(path.data() + i, n);
        if (fold_case_) {
            word = fold_word(word);
        }
        hash = (hash ^ word) * MULTIPLIER;
        hash ^= hash >> 29;
        if (n < 8) {
            break;
        }
    }
    hash *= MULTIPLIER;
    return hash ^ (hash >> 32);
}

uint32_t RecordedIndex::find_first(std::string_view path, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    const auto tag = static_cast<uint32_t>(hash);
    for (size_t slot = (hash >> 32) & mask;; slot = (slot + 1) & mask) {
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

bool open_recorded_index(FILE* data_stream, int crc_recorded, std::string* error) {
    const off_t first_entry = ftello(data_stream);
    if (first_entry < 0) {
        *error = std::string("The data file could not be read: ") + std::strerror(errno);
        return false;
    }
    std::string text;
    // Sized once from the file's length, so that reading does not copy the
    // text to grow it.
    struct stat status;
    if (fstat(fileno(data_stream), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size > first_entry) {
        text.reserve(static_cast<size_t>(status.st_size - first_entry) + READ_BLOCK);
    }
    size_t got = 0;
    do {
        text.resize(text.size() + READ_BLOCK);
        got = std::fread(text.data() + text.size() - READ_BLOCK, 1, READ_BLOCK, data_stream);
        text.resize(text.size() - READ_BLOCK + got);
    } while (got == READ_BLOCK);
    const bool failed = std::ferror(data_stream) != 0;
    const int read_errno = errno;
    std::clearerr(data_stream);
    // The caller is promised its position back; a seek that fails is a failed read.
    if (fseeko(data_stream, first_entry, SEEK_SET) != 0 && !failed) {
        *error = std::string("The data file could not be read: ") + std::strerror(errno);
        return false;
    }
    if (failed) {
        *error = std::string("The data file could not be read: ") + std::strerror(read_errno);
        return false;
    }
    return recorded_index.build(std::move(text), static_cast<uint64_t>(first_entry), crc_recorded,
                                PATHS_FOLD_CASE, error);
}

void close_recorded_index() {
    recorded_index = RecordedIndex();
}

size_t recorded_entry_count() {
    return recorded_index.entry_count();
}

bool recorded_line_path(size_t i, std::string_view* path, bool* found) {
    return recorded_index.line_path(i, path, found);
}

int find_recorded(const char* path, uint32_t* crc, uint16_t* time, uint16_t* date, int64_t* size) {
    pump_one_message();
    return recorded_index.find(path, crc, time, date, size);
}
