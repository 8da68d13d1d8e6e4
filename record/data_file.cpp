#include "record/data_file.h"

#include "files/file_stream.h"
#include "text/byte_scan.h"
#include "text/path_escape.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace {

constexpr const char* WEEKDAYS[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr size_t MARKER_LENGTH = sizeof DATA_FILE_MARKER - 1;
// The longest decimal number a reader takes: 20 digits and a sign.
constexpr size_t MAX_NUMBER = 21;

template <typename Integer> void append_number(std::string& out, Integer value) {
    char digits[MAX_NUMBER];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The readers take bytes one at a time; the program has one thread, so the
// stream's lock is not needed for each byte.
int next_byte(FILE* stream) {
    return getc_unlocked(stream);
}

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space; returns the byte that follows, left unread, or EOF.
int skip_space(FILE* stream) {
    int c;
    do {
        c = next_byte(stream);
    } while (is_space(c));
    if (c != EOF) {
        ungetc(c, stream);
    }
    return c;
}

// Reads the field that starts here, leaving the white space after it unread.
// Keeps at most limit bytes; false when the field was longer (it is consumed
// whole all the same).
bool read_field(FILE* stream, std::string* field, size_t limit) {
    field->clear();
    bool fits = true;
    for (int c = next_byte(stream); c != EOF; c = next_byte(stream)) {
        if (is_space(c)) {
            ungetc(c, stream);
            break;
        }
        if (field->size() < limit) {
            field->push_back(static_cast<char>(c));
        } else {
            fits = false;
        }
    }
    return fits;
}

// A path field is as long as it is; the file's own bytes bound it.
bool read_path_field(FILE* stream, std::string* field) {
    read_field(stream, field, std::numeric_limits<size_t>::max());
    return field->find('\0') == std::string::npos;
}

enum class NumberRead {
    ok,
    end,        // the file ended first
    not_number, // the next field cannot begin a number; left unread
    bad,        // consumed, but not a plain decimal in range
};

// Reads the next field as a plain decimal integer of Integer's range.
template <typename Integer> NumberRead read_number(FILE* stream, Integer* value) {
    const int first = skip_space(stream);
    if (first == EOF) {
        return NumberRead::end;
    }
    if (!((first >= '0' && first <= '9') || first == '-' || first == '+')) {
        return NumberRead::not_number;
    }
    std::string field;
    if (!read_field(stream, &field, MAX_NUMBER)) {
        return NumberRead::bad;
    }
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, *value);
    return error == std::errc() && stop == end ? NumberRead::ok : NumberRead::bad;
}

} // namespace

std::string format_stamp(const std::tm& local) {
    const char* weekday = WEEKDAYS[((local.tm_wday % 7) + 7) % 7];
    char text[DATA_FILE_MAX_STAMP];
    std::snprintf(text, sizeof text, "%s %02d/%02d/%04d  %02d:%02d'%02d\"", weekday, local.tm_mday,
                  local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec);
    return text;
}

std::string format_header(const DataFileHeader& header) {
    std::string out;
    out.append(DATA_FILE_MARKER).append("\r\n");
    out.append(header.stamp).append("\r\n");
    append_number(out, header.crc_recorded);
    out.push_back(' ');
    append_number(out, header.recursion);
    out.append("\r\n");
    append_escaped_path(out, header.startdir);
    out.append("\r\n");
    return out;
}

void append_entry_line(std::string& out, const FileEntry& entry, bool with_crc) {
    append_escaped_path(out, entry.path);
    out.push_back(' ');
    if (with_crc) {
        append_number(out, entry.crc);
        out.push_back(' ');
    }
    append_number(out, entry.time);
    out.push_back(' ');
    append_number(out, entry.date);
    out.push_back(' ');
    append_number(out, entry.size);
    out.append("\r\n");
}

bool write_header(FILE* stream, const DataFileHeader& header) {
    const std::string text = format_header(header);
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool write_entry(FILE* stream, const FileEntry& entry, bool with_crc) {
    // Kept between calls so that a walk of many files does not allocate per line.
    static std::string line;
    line.clear();
    append_entry_line(line, entry, with_crc);
    // Only the program thread writes the data file: a line costs no lock. The
    // stream's buffering is the same, so its writes come at the same lines.
    return fwrite_unlocked(line.data(), 1, line.size(), stream) == line.size();
}

DataFileRead read_data_file_header(FILE* stream, DataFileHeader* header) {
    char marker[MARKER_LENGTH];
    if (std::fread(marker, 1, MARKER_LENGTH, stream) != MARKER_LENGTH ||
        std::memcmp(marker, DATA_FILE_MARKER, MARKER_LENGTH) != 0) {
        return DataFileRead::not_data_file;
    }
    // The character after the marker, normally the line end.
    const int after = next_byte(stream);
    if (after == EOF) {
        return DataFileRead::damaged;
    }
    if (after == '\r') {
        const int lf = next_byte(stream);
        if (lf != '\n' && lf != EOF) {
            ungetc(lf, stream);
        }
    }

    DataFileHeader read;
    for (int c = next_byte(stream); c != '\n'; c = next_byte(stream)) {
        if (c == EOF || read.stamp.size() > DATA_FILE_MAX_STAMP) {
            return DataFileRead::damaged;
        }
        read.stamp.push_back(static_cast<char>(c));
    }
    if (!read.stamp.empty() && read.stamp.back() == '\r') {
        read.stamp.pop_back();
    }
    if (read.stamp.size() > DATA_FILE_MAX_STAMP ||
        read_number(stream, &read.crc_recorded) != NumberRead::ok ||
        read_number(stream, &read.recursion) != NumberRead::ok || skip_space(stream) == EOF) {
        return DataFileRead::damaged;
    }
    std::string field;
    if (!read_path_field(stream, &field)) {
        return DataFileRead::damaged;
    }
    read.startdir = unescape_path(field);
    skip_space(stream);
    *header = std::move(read);
    return DataFileRead::ok;
}

bool plain_start_directory(std::string_view written, std::string* dir) {
    if (written.empty() || written.front() != '/') {
        return false;
    }
    std::string folded = "/";
    size_t start = 0;
    while (start < written.size()) {
        size_t end = written.find('/', start);
        if (end == std::string_view::npos) {
            end = written.size();
        }
        const std::string_view component = written.substr(start, end - start);
        if (component == "." || component == "..") {
            return false;
        }
        if (!component.empty()) {
            folded.append(component).push_back('/');
        }
        start = end + 1;
    }
    *dir = std::move(folded);
    return true;
}

// The entry reader keeps to a string: the bytes are all there, and a field is
// a view of them.

std::string_view path_field_at(std::string_view text, size_t start) {
    // A path field is long: it is scanned sixteen bytes at a time.
    return text.substr(start, next_special_byte<'\t', '\r', ' '>(text, start) - start);
}

bool EntryReader::skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) {
        ++pos_;
    }
    met_end_ = pos_ == text_.size();
    return !met_end_;
}

bool EntryReader::read_token(std::string_view* token) {
    if (!skip_space()) {
        return false;
    }
    *token = path_field_at(text_, pos_);
    pos_ += token->size();
    met_end_ = pos_ == text_.size();
    return true;
}

// A sign without digits is consumed; the byte after it is not.
bool EntryReader::read_number(Number* number) {
    if (!skip_space()) {
        return false;
    }
    *number = Number{};
    if (text_[pos_] == '+' || text_[pos_] == '-') {
        number->negative = text_[pos_] == '-';
        ++pos_;
    }
    size_t digits = 0;
    for (; pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; ++pos_, ++digits) {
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

uint64_t EntryReader::unsigned_value(const Number& n) {
    if (n.overflow) {
        return std::numeric_limits<uint64_t>::max();
    }
    return n.negative ? 0 - n.magnitude : n.magnitude;
}

int64_t EntryReader::signed_value(const Number& n) {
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

bool EntryReader::next_entry(EntryFields* entry) {
    std::string_view token;
    if (!read_token(&token)) {
        return false;
    }
    const int numbers = with_crc_ ? 4 : 3;
    Number values[4];
    int read = 0;
    while (read < numbers && read_number(&values[read])) {
        ++read;
    }
    if (read < numbers && met_end_) {
        return false; // cut short by the end of the text
    }
    const Number* n = values;
    entry->crc = 0;
    if (with_crc_) {
        entry->crc = read > 0 ? static_cast<uint32_t>(unsigned_value(*n)) : 0;
        ++n;
        --read;
    }
    entry->time = read > 0 ? static_cast<uint16_t>(unsigned_value(n[0])) : 0;
    entry->date = read > 1 ? static_cast<uint16_t>(unsigned_value(n[1])) : 0;
    entry->size = read > 2 ? signed_value(n[2]) : 0;
    entry->end = pos_;
    entry->path = token;
    // The first field of a line: only white space with a line end in it, or
    // nothing, stands before it.
    size_t before = static_cast<size_t>(token.data() - text_.data());
    while (before > 0 && is_space(text_[before - 1]) && text_[before - 1] != '\n') {
        --before;
    }
    entry->begins_line = before == 0 || text_[before - 1] == '\n';
    return true;
}

DataFileRead read_data_file(const char* path, DataFileContents* contents) {
    bool not_regular = false;
    FILE* stream = open_regular_stream(path, &not_regular);
    if (!stream) {
        return DataFileRead::cannot_open;
    }
    DataFileContents read;
    DataFileRead result = read_data_file_header(stream, &read.header);
    std::string text;
    char block[1 << 16];
    for (size_t got;
         result == DataFileRead::ok && (got = std::fread(block, 1, sizeof block, stream)) > 0;) {
        text.append(block, got);
    }
    if (result == DataFileRead::ok && std::ferror(stream)) {
        result = DataFileRead::cannot_open;
    }
    std::fclose(stream);
    if (result != DataFileRead::ok) {
        return result;
    }
    EntryReader reader(text, read.header.crc_recorded != 0);
    for (EntryFields fields; reader.next_entry(&fields);) {
        read.entries.push_back(
            {unescape_path(fields.path), fields.crc, fields.time, fields.date, fields.size});
    }
    *contents = std::move(read);
    return result;
}
