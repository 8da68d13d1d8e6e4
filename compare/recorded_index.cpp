#include "compare/recorded_index.h"

#include "common/message_pump.h"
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

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A number field as read: sign, magnitude and whether the magnitude passed 64 bits.
struct Number {
    bool negative = false;
    bool overflow = false;
    uint64_t magnitude = 0;
};

uint64_t unsigned_value(const Number& n) {
    if (n.overflow) {
        return std::numeric_limits<uint64_t>::max();
    }
    return n.negative ? 0 - n.magnitude : n.magnitude;
}

int64_t signed_value(const Number& n) {
    constexpr uint64_t limit = uint64_t{1} << 63;
    if (n.negative) {
        if (n.overflow || n.magnitude > limit) {
            return std::numeric_limits<int64_t>::min();
        }
        return static_cast<int64_t>(0 - n.magnitude);
    }
    if (n.overflow || n.magnitude >= limit) {
        return std::numeric_limits<int64_t>::max();
    }
    return static_cast<int64_t>(n.magnitude);
}

// Reads fields as the data file's entry pattern does, noting whether a read
// went past the last byte (which is what makes the search wrap).
class FieldReader {
  public:
    explicit FieldReader(std::string_view text) : text_(text) {}

    size_t pos() const { return pos_; }
    bool met_end() const { return met_end_; }
    void start_entry() { met_end_ = false; }

    bool read_token(std::string_view* token) {
        if (!skip_space()) {
            return false;
        }
        const size_t start = pos_;
        while (pos_ < text_.size() && !is_space(text_[pos_])) {
            ++pos_;
        }
        met_end_ = pos_ == text_.size();
        *token = text_.substr(start, pos_ - start);
        return true;
    }

    // A sign without digits is consumed; the byte after it is not.
    bool read_number(Number* number) {
        if (!skip_space()) {
            return false;
        }
        *number = Number{};
        if (text_[pos_] == '+' || text_[pos_] == '-') {
            number->negative = text_[pos_] == '-';
            ++pos_;
        }
        size_t digits = 0;
        for (; pos_ < text_.size() && is_digit(text_[pos_]); ++pos_, ++digits) {
            const uint64_t digit = static_cast<uint64_t>(text_[pos_] - '0');
            if (number->magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                number->overflow = true;
            } else {
                number->magnitude = number->magnitude * 10 + digit;
            }
        }
        met_end_ = pos_ == text_.size();
        return digits > 0;
    }

  private:
    bool skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_])) {
            ++pos_;
        }
        met_end_ = pos_ == text_.size();
        return !met_end_;
    }

    std::string_view text_;
    size_t pos_ = 0;
    bool met_end_ = false;
};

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

// Whether the field at offset is the first of its line: only white space
// with a line end in it, or nothing, stands before it.
bool begins_line(std::string_view text, size_t offset) {
    while (offset > 0 && is_space(text[offset - 1])) {
        if (text[--offset] == '\n') {
            return true;
        }
    }
    return offset == 0;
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
    const int numbers = crc_recorded_ ? 4 : 3;
    FieldReader reader(paths_);
    for (;;) {
        reader.start_entry();
        std::string_view token;
        if (!reader.read_token(&token)) {
            break;
        }
        Number values[4];
        int read = 0;
        while (read < numbers && reader.read_number(&values[read])) {
            ++read;
        }
        if (read < numbers && reader.met_end()) {
            break;
        }
        if (entries_.size() == MAX_ENTRIES) {
            *error = "The data file holds more entries than can be compared.";
            entries_.clear();
            paths_.clear();
            return false;
        }
        const Number* n = values;
        Entry entry{};
        if (crc_recorded_) {
            entry.crc = read > 0 ? static_cast<uint32_t>(unsigned_value(*n)) : 0;
            ++n;
            --read;
        }
        entry.time = read > 0 ? static_cast<uint16_t>(unsigned_value(n[0])) : 0;
        entry.date = read > 1 ? static_cast<uint16_t>(unsigned_value(n[1])) : 0;
        entry.size = read > 2 ? signed_value(n[2]) : 0;
        entry.end = first_entry_offset + reader.pos();
        entry.path_offset = static_cast<uint64_t>(token.data() - paths_.data());
        entry.begins_line = begins_line(paths_, entry.path_offset);
        entry.path_length = static_cast<uint32_t>(token.size());
        if (token.find('\\') != std::string_view::npos) {
            const std::string decoded = unescape_path(token);
            std::memcpy(paths_.data() + entry.path_offset, decoded.data(), decoded.size());
            entry.path_length = static_cast<uint32_t>(decoded.size());
        }
        entries_.push_back(entry);
        if (reader.met_end()) {
            break;
        }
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

bool RecordedIndex::holds(std::string_view path) const {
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

bool is_recorded(const std::string& path) {
    return recorded_index.holds(path);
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
