/*
 * Turns a comparison's findings into the text of the changes file, and that text back into
 * entries. The header must be written first, then one call per entry, then close_changes_file;
 * each writer hands its text to the stream in one fwrite. Reading back, next_line cuts lines from
 * blocks of the file or from a given text, and read_header must run before next, since no line
 * says which part of the file it belongs to. The entry writers share one static buffer, while a
 * reader keeps its position in its own members.
 */
#include "compare/changes_file.h"

#include "files/changes_file_io.h"
#include "text/path_escape.h"

#include <cassert>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char LINE_END[] = "\r\n";
// The longest line takes four numbers of 5 digits, two of 20 characters, five spaces, CR LF and
// the NUL: 68 bytes.
constexpr size_t NUMBER_LINE_SIZE = 128;
constexpr size_t READ_BLOCK = 64 * 1024;

bool is_set(const char* value) {
    return value != nullptr && value[0] != '\0';
}

std::string reason(const std::string& path, const char* what) {
    return "The changes file " + path + " cannot be created: " + what;
}

bool write_text(FILE* stream, const std::string& text) {
    // The stream's error mark stays set, so a write after a failed one also reports false.
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::ferror(stream) == 0;
}

// The writers build each entry in one buffer kept between calls, so that a
// run of many entries does not allocate per entry.
std::string& entry_buffer() {
    // Each call hands out the same string, emptied, so a writer must be done with its text before
    // another begins, and two threads must not write entries at once.
    static std::string text;
    text.clear();
    return text;
}

void append_path_line(std::string& out, std::string_view path) {
    append_escaped_path(out, path);
    out += LINE_END;
}

template <typename Number> Number next_number(std::string_view* line) {
    size_t start = 0;
    while (start < line->size() && ((*line)[start] == ' ' || (*line)[start] == '\t')) {
        ++start;
    }
    size_t end = start;
    while (end < line->size() && (*line)[end] != ' ' && (*line)[end] != '\t') {
        ++end;
    }
    Number value = 0;
    const auto [stop, failure] = std::from_chars(line->data() + start, line->data() + end, value);
    // The whole word must be a number: "12x" stops at the x after storing 12, and 70000 overflows
    // a uint16_t. At the end of the line the word is empty and fails too.
    if (failure != std::errc() || stop != line->data() + end) {
        value = 0;
    }
    // A bad word is taken off as well, so the later numbers keep their places: "5 x 7" reads as 5,
    // 0, 7.
    line->remove_prefix(end);
    return value;
}

} // namespace

std::string changes_file_path_from(const char* temp, const char* tmpdir, const char* runtime) {
    std::string path = is_set(temp)      ? temp
                       : is_set(tmpdir)  ? tmpdir
                       : is_set(runtime) ? runtime
                                         : "/tmp";
    // is_set lets no empty value through, so back() has a character to look at.
    if (path.back() != '/') {
        path += '/';
    }
    return path + CHANGES_FILE_NAME;
}

std::string changes_file_path() {
    return changes_file_path_from(std::getenv("TEMP"), std::getenv("TMPDIR"),
                                  std::getenv("XDG_RUNTIME_DIR"));
}

FILE* create_changes_file(const std::string& path, int* reader, std::string* error) {
    const MadeChangesFile made = make_changes_file(path);
    *reader = made.reader;
    switch (made.refusal) {
    case ChangesFileRefusal::none:
        break;
    case ChangesFileRefusal::link:
        *error = reason(path, "a symbolic link stands in its place.");
        break;
    case ChangesFileRefusal::not_a_file:
        *error = reason(path, "something other than a file stands in its place.");
        break;
    case ChangesFileRefusal::other_user:
        *error = reason(path, "a file of another user stands in its place.");
        break;
    case ChangesFileRefusal::system:
        *error = reason(path, std::strerror(made.error));
        break;
    }
    return made.stream;
}

std::string key_letters(unsigned differences) {
    std::string keys;
    for (const CheckIndex check : LETTER_ORDER) {
        // A bit that LETTER_ORDER does not list adds no letter, so such a set alone gives an empty
        // string.
        if (differences & check_bit(check)) {
            keys += CHECKS[check].letter;
        }
    }
    return keys;
}

bool write_changes_header(FILE* stream, std::string_view startdir, std::string_view stamp) {
    std::string text;
    append_path_line(text, startdir);
    // The stamp is written unescaped and must hold no line end, or its remainder would be read as
    // the first entry's path.
    text += stamp;
    text += LINE_END;
    return write_text(stream, text);
}

bool write_changed_entry(FILE* stream, std::string_view path, unsigned differences,
                         const ChangedValues& values) {
    const std::string keys = key_letters(differences);
    // An empty key line would make the reader stop here as incomplete and lose every entry after
    // it.
    assert(!keys.empty());
    std::string& text = entry_buffer();
    append_path_line(text, path);
    text += keys;
    text += LINE_END;
    char numbers[NUMBER_LINE_SIZE];
    // The order must match the one in which ChangesFileReader::next takes the numbers.
    std::snprintf(numbers, sizeof numbers, "%u %u %u %u %" PRId64 " %" PRId64 "\r\n",
                  unsigned{values.recorded_date}, unsigned{values.current_date},
                  unsigned{values.recorded_time}, unsigned{values.current_time},
                  values.recorded_size, values.current_size);
    text += numbers;
    return write_text(stream, text);
}

bool write_new_entry(FILE* stream, std::string_view path, uint16_t date, uint16_t time,
                     int64_t size) {
    std::string& text = entry_buffer();
    append_path_line(text, path);
    char numbers[NUMBER_LINE_SIZE];
    std::snprintf(numbers, sizeof numbers, "%c\r\n%u %u %" PRId64 "\r\n", CHECKS[CHECK_NEW].letter,
                  unsigned{date}, unsigned{time}, size);
    text += numbers;
    return write_text(stream, text);
}

bool write_deleted_entry(FILE* stream, std::string_view path) {
    std::string& text = entry_buffer();
    append_path_line(text, path);
    // No number line follows; next returns a deleted entry right after its key letters.
    text += CHECKS[CHECK_DELETED].letter;
    text += LINE_END;
    return write_text(stream, text);
}

bool close_changes_file(FILE* stream, std::string* error) {
    // ferror also catches an earlier write that failed, even when this flush succeeds.
    const bool flushed = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    // Kept because fclose may change errno. The stream is closed even after a failed flush, so the
    // caller must not use it again.
    const int flush_errno = errno;
    const bool closed = std::fclose(stream) == 0;
    if (!flushed || !closed) {
        *error = std::string("The changes file could not be written: ") +
                 std::strerror(flushed ? errno : flush_errno);
        return false;
    }
    return true;
}

bool remove_changes_file(const std::string& path, int reader, std::string* error) {
    int failure = 0;
    if (!unlink_changes_file(path, reader, &failure)) {
        *error = "The changes file " + path + " cannot be removed: " + std::strerror(failure);
        return false;
    }
    return true;
}

ChangesFileReader::ChangesFileReader(int fd) : fd_(fd) {}

// With at_end_ set, no read is ever tried. The text is not copied and must outlive the reader.
ChangesFileReader::ChangesFileReader(std::string_view text) : rest_(text), at_end_(true) {}

// The line is a view into block_ or the given text; a later call may refill block_, so callers
// copy what they keep.
bool ChangesFileReader::next_line(std::string_view* line) {
    size_t end = rest_.find('\n');
    while (end == std::string_view::npos && !at_end_) {
        // The line goes on past the bytes read: keep its start, read on.
        const size_t searched = rest_.size();
        // rest_ is the tail of block_, so this drops only the lines already taken. With 100 bytes
        // left of 65536, 65436 go and the next block lands at position 100. rest_ is not valid
        // again until it is reset below.
        block_.erase(0, block_.size() - rest_.size());
        const size_t kept = block_.size();
        block_.resize(kept + READ_BLOCK);
        ssize_t got = read_changes_at(fd_, block_.data() + kept, READ_BLOCK, offset_);
        // A failed read ends the loop like the end of the file; only error_ tells them apart.
        if (got < 0) {
            error_ = errno;
            got = 0;
        }
        block_.resize(kept + static_cast<size_t>(got));
        offset_ += got;
        at_end_ = got == 0;
        rest_ = block_;
        // The kept bytes hold no LF, so a line spanning many blocks is not searched again from its
        // start.
        end = rest_.find('\n', searched);
    }
    if (end == std::string_view::npos) {
        incomplete_ = incomplete_ || !rest_.empty();
        rest_ = {};
        return false;
    }
    *line = rest_.substr(0, end);
    if (!line->empty() && line->back() == '\r') {
        line->remove_suffix(1);
    }
    rest_.remove_prefix(end + 1);
    return true;
}

bool ChangesFileReader::read_header(std::string* startdir, std::string* stamp) {
    std::string_view line;
    if (!next_line(&line)) {
        incomplete_ = true;
        return false;
    }
    *startdir = unescape_path(line);
    if (!next_line(&line)) {
        incomplete_ = true;
        return false;
    }
    *stamp = line;
    return true;
}

bool ChangesFileReader::next(ChangesEntry* entry) {
    std::string_view path;
    // Ending here, between entries, is the normal end; a file that ends further down cuts an entry
    // short.
    if (!next_line(&path)) {
        return false;
    }
    std::string_view keys;
    if (path.empty()) {
        incomplete_ = true;
        return false;
    }
    // Copied before the next line is read, which may move the block under path.
    entry->path =
        path.find('\\') == std::string_view::npos ? std::string(path) : unescape_path(path);
    if (!next_line(&keys) || keys.empty()) {
        incomplete_ = true;
        return false;
    }
    entry->keys = keys;
    entry->kind = has_key(keys, CHECKS[CHECK_NEW].letter)       ? ChangesKind::NEW
                  : has_key(keys, CHECKS[CHECK_DELETED].letter) ? ChangesKind::DELETED
                                                                : ChangesKind::CHANGED;
    ChangedValues& v = entry->values;
    // read_all reuses one entry, so without this a deleted entry would carry the numbers of the
    // one before.
    v = {};
    if (entry->kind == ChangesKind::DELETED) {
        return true;
    }
    std::string_view numbers;
    if (!next_line(&numbers)) {
        incomplete_ = true;
        return false;
    }
    if (entry->kind == ChangesKind::NEW) {
        v.current_date = next_number<uint16_t>(&numbers);
        v.current_time = next_number<uint16_t>(&numbers);
        v.current_size = next_number<int64_t>(&numbers);
    } else {
        // Each call takes the front number off the line, so these must stay in file order: "17 18
        // 5 6 100 120" gives dates 17 and 18, times 5 and 6, sizes 100 and 120.
        v.recorded_date = next_number<uint16_t>(&numbers);
        v.current_date = next_number<uint16_t>(&numbers);
        v.recorded_time = next_number<uint16_t>(&numbers);
        v.current_time = next_number<uint16_t>(&numbers);
        v.recorded_size = next_number<int64_t>(&numbers);
        v.current_size = next_number<int64_t>(&numbers);
    }
    return true;
}

namespace {

void read_all(ChangesFileReader& reader, ChangesFileContents* contents) {
    if (reader.read_header(&contents->startdir, &contents->stamp)) {
        ChangesEntry entry;
        while (reader.next(&entry)) {
            contents->entries.push_back(entry);
        }
    }
    // Set after a failed header too, where the entries stay empty.
    contents->incomplete = reader.incomplete();
}

} // namespace

ChangesFileContents parse_changes_file(std::string_view text) {
    ChangesFileContents contents;
    ChangesFileReader reader(text);
    read_all(reader, &contents);
    return contents;
}

bool read_changes_file(int fd, ChangesFileContents* contents, std::string* error) {
    ChangesFileContents read;
    ChangesFileReader reader(fd);
    read_all(reader, &read);
    // A failed read leaves the caller's contents untouched, since the entries gathered so far are
    // in the local copy.
    if (reader.error() != 0) {
        *error = changes_read_failure(reader.error());
        return false;
    }
    *contents = std::move(read);
    return true;
}

std::string changes_read_failure(int error) {
    return std::string("The changes file cannot be read: ") + std::strerror(error);
}
