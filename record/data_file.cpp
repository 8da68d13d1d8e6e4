#include "record/data_file.h"

#include "record/path_escape.h"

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

// Consumes the rest of the line with its line end.
void skip_line(FILE* stream) {
    int c;
    do {
        c = next_byte(stream);
    } while (c != '\n' && c != EOF);
}

// A path field is as long as it is; the file's own bytes bound it.
bool read_path_field(FILE* stream, std::string* field) {
    read_field(stream, field, std::numeric_limits<size_t>::max());
    return field->find('\0') == std::string::npos;
}

enum class Number {
    ok,
    end,        // the file ended first
    not_number, // the next field cannot begin a number; left unread
    bad,        // consumed, but not a plain decimal in range
};

// Reads the next field as a plain decimal integer of Integer's range.
template <typename Integer> Number read_number(FILE* stream, Integer* value) {
    const int first = skip_space(stream);
    if (first == EOF) {
        return Number::end;
    }
    if (!((first >= '0' && first <= '9') || first == '-' || first == '+')) {
        return Number::not_number;
    }
    std::string field;
    if (!read_field(stream, &field, MAX_NUMBER)) {
        return Number::bad;
    }
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, *value);
    return error == std::errc() && stop == end ? Number::ok : Number::bad;
}

template <typename Integer> Number read_bounded(FILE* stream, Integer max, Integer* value) {
    uint64_t wide = 0;
    const Number result = read_number(stream, &wide);
    if (result != Number::ok) {
        return result;
    }
    if (wide > max) {
        return Number::bad;
    }
    *value = static_cast<Integer>(wide);
    return Number::ok;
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
    return std::fwrite(line.data(), 1, line.size(), stream) == line.size();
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
        read_number(stream, &read.crc_recorded) != Number::ok ||
        read_number(stream, &read.recursion) != Number::ok || skip_space(stream) == EOF) {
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

EntryRead read_entry(FILE* stream, bool with_crc, FileEntry* entry) {
    if (skip_space(stream) == EOF) {
        return EntryRead::end;
    }
    std::string field;
    const bool path_ok = read_path_field(stream, &field);
    entry->path = path_ok ? unescape_path(field) : std::string();
    // A bad number that was consumed still leaves the entry's other fields to
    // read, so that one bad value costs one entry.
    bool ok = path_ok;
    auto take = [&](Number result) {
        ok = ok && result == Number::ok;
        return result == Number::ok || result == Number::bad;
    };
    constexpr uint16_t MAX_WORD = 0xFFFF;
    const bool complete =
        (!with_crc ||
         take(read_bounded(stream, std::numeric_limits<uint32_t>::max(), &entry->crc))) &&
        take(read_bounded(stream, MAX_WORD, &entry->time)) &&
        take(read_bounded(stream, MAX_WORD, &entry->date)) &&
        take(read_number(stream, &entry->size));
    return complete && ok ? EntryRead::ok : EntryRead::damaged;
}

EntryRead read_next_recorded_path(FILE* stream, std::string* path) {
    if (skip_space(stream) == EOF) {
        return EntryRead::end;
    }
    std::string field;
    const bool path_ok = read_path_field(stream, &field);
    skip_line(stream);
    if (!path_ok) {
        return EntryRead::damaged;
    }
    *path = unescape_path(field);
    return EntryRead::ok;
}

bool rewind_to_entries(FILE* stream) {
    if (std::fseek(stream, 0, SEEK_SET) != 0) {
        return false;
    }
    std::clearerr(stream);
    for (int line = 0; line < 4; ++line) {
        int c;
        do {
            c = next_byte(stream);
        } while (c != '\n' && c != EOF);
        if (c == EOF) {
            return false;
        }
    }
    return true;
}

DataFileRead read_data_file(const char* path, DataFileContents* contents) {
    FILE* stream = std::fopen(path, "rb");
    if (!stream) {
        return DataFileRead::cannot_open;
    }
    DataFileContents read;
    const DataFileRead result = read_data_file_header(stream, &read.header);
    if (result == DataFileRead::ok) {
        FileEntry entry;
        for (;;) {
            const EntryRead got = read_entry(stream, read.header.crc_recorded != 0, &entry);
            if (got == EntryRead::end) {
                break;
            }
            if (got == EntryRead::ok) {
                read.entries.push_back(entry);
            } else {
                ++read.damaged_entries;
            }
        }
        *contents = std::move(read);
    }
    std::fclose(stream);
    return result;
}
