// Profile (initialization) files: sections in brackets, key=value lines.
// Section and key names match without regard to letter case, values are
// trimmed of surrounding blanks, and a write keeps every other line of the
// file as it was.
//
// What a reader gets from a file that is not as the program writes it:
// - a missing file, section or key: the caller's default;
// - a file that cannot be read, is no regular file (a FIFO, a device) or is
//   larger than MAX_PROFILE_SIZE: the caller's default, and GetProfileError
//   tells why; such a file is never opened for reading when stat already
//   shows what it is, and never replaced;
// - a UTF-8 byte-order mark before the first line is no part of it;
// - lines before the first section, comment lines (";" or "#"), lines
//   without "=" and a "[" line without its "]" are no keys and are passed
//   over (such a broken header leaves its lines in the section before it);
// - a key that comes twice: the first; a section that comes twice: both;
// - "key=" gives the empty text (and 0 as a number), not the default;
//   a value in double quotes loses the quotes;
// - a text longer than the caller's buffer is cut to fit, terminated;
// - a number is the value's leading decimal digits with an optional sign,
//   so "12abc" gives 12 and "abc" 0; beyond the int range it saturates.
//
// A write replaces the file as a whole: the new text goes to a temporary file
// beside the real one, which then takes the real one's place by rename, so a
// reader, or a save cut short, sees the old file or the new one and never a
// mix. A symbolic link is followed and its target replaced (the link stays a
// link); the file keeps its mode, its byte-order mark and its CR LF line ends.
// A write that would not change the file's bytes leaves it untouched. A write
// that cannot be made (a value holding a line break, a file the user may not
// write, a directory that is not writable, a full disk or a file-size limit,
// a file that cannot be read) returns FALSE, tells why through
// GetProfileError and leaves the old file as it was.
#include "files/regular_file.h"
#include "files/written_file.h"
#include "platform/platform.h"
#include "platform/user_directories.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Far beyond any settings file; a bound so that a file that never ends
// cannot take the program's memory.
constexpr off_t MAX_PROFILE_SIZE = 1024 * 1024;
constexpr size_t READ_BLOCK = 64 * 1024;
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
// What a save cut short leaves behind, beside the file: the next save
// removes it.
constexpr char TEMPORARY_SUFFIX[] = ".saving";

std::string last_error; // GetProfileError

// KeepProfilesInMemory: the files' contents by resolved path, in place of the
// files themselves.
bool in_memory = false;
std::map<std::string, std::string> memory_files;

// A bare name lives in the configuration directory, as a bare profile name
// lives in the Windows directory; a name with a directory is taken as it is.
std::string resolve(const char* file) {
    if (strchr(file, '/'))
        return file;
    return config_directory() + "/" + file;
}

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The section name of a "[name]" line, or false.
bool section_line(const std::string& line, std::string* name) {
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    const size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    *name = trim(t.substr(1, close - 1));
    return true;
}

// The key and value of a "key=value" line, or false.
bool key_line(const std::string& line, std::string* key, std::string* value) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[')
        return false;
    const size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    *key = trim(t.substr(0, eq));
    *value = trim(t.substr(eq + 1));
    if (value->size() >= 2 && value->front() == '"' && value->back() == '"')
        *value = value->substr(1, value->size() - 2);
    return true;
}

// The value as a key line holds it, so that the reader gives back exactly
// the value: one with blanks at either end, or in double quotes itself, is
// put in double quotes, which the reader removes.
std::string stored_value(const std::string& value) {
    const bool blank_at_end =
        !value.empty() && (strchr(" \t", value.front()) || strchr(" \t", value.back()));
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    return blank_at_end || quoted ? "\"" + value + "\"" : value;
}

bool has_line_break(const char* text) {
    return text && strpbrk(text, "\r\n");
}

// A profile file as read: its lines without their LF (a CR before the LF
// stays in the line, so untouched lines are written back as they were).
struct ProfileText {
    std::string bytes; // the file as it was, empty when there was none
    bool byte_order_mark = false;
    bool crlf = false; // lines the program writes end with CR LF
    std::vector<std::string> lines;
};

enum class ReadResult { Ok, Missing, Failed };

ReadResult read_failed(const std::string& path, const std::string& why) {
    last_error = path + " cannot be read: " + why;
    return ReadResult::Failed;
}

// Reads the file's bytes into data.
ReadResult read_profile_bytes(const std::string& path, std::string& data) {
    if (in_memory) {
        const auto found = memory_files.find(path);
        if (found == memory_files.end())
            return ReadResult::Missing;
        data = found->second;
        return ReadResult::Ok;
    }
    const int fd = open_regular_file(path.c_str(), O_RDONLY);
    if (fd == NOT_A_REGULAR_FILE)
        return read_failed(path, "it is not a regular file");
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : read_failed(path, strerror(errno));
    char buffer[READ_BLOCK];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return read_failed(path, strerror(error));
        }
        data.append(buffer, static_cast<size_t>(n));
        if (data.size() > static_cast<size_t>(MAX_PROFILE_SIZE))
            break;
    }
    close(fd);
    if (data.size() > static_cast<size_t>(MAX_PROFILE_SIZE))
        return read_failed(path, "it is larger than 1 MiB");
    return ReadResult::Ok;
}

ReadResult read_profile(const std::string& path, ProfileText* text) {
    const ReadResult read = read_profile_bytes(path, text->bytes);
    if (read != ReadResult::Ok)
        return read;
    const std::string& data = text->bytes;
    size_t start = 0;
    if (data.compare(0, 3, BYTE_ORDER_MARK) == 0) {
        text->byte_order_mark = true;
        start = 3;
    }
    const size_t first_end = data.find('\n', start);
    text->crlf = first_end != std::string::npos && first_end > start && data[first_end - 1] == '\r';
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos)
            end = data.size();
        text->lines.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return ReadResult::Ok;
}

bool find_value(const char* section, const char* key, const char* file, std::string* value) {
    last_error.clear();
    if (!section || !key || !file)
        return false;
    ProfileText text;
    if (read_profile(resolve(file), &text) != ReadResult::Ok)
        return false;
    bool in_section = false;
    std::string name, k, v;
    for (const std::string& line : text.lines) {
        if (section_line(line, &name)) {
            in_section = strcasecmp(name.c_str(), section) == 0;
        } else if (in_section && key_line(line, &k, &v) && strcasecmp(k.c_str(), key) == 0) {
            *value = v;
            return true;
        }
    }
    return false;
}

// Sets key in section to value, or removes it when value is null.
void set_key(ProfileText* text, const char* section, const char* key, const char* value) {
    std::vector<std::string>& lines = text->lines;
    const std::string end = text->crlf ? "\r" : "";
    const std::string new_line = std::string(key) + "=" + stored_value(value ? value : "") + end;
    bool in_section = false;
    size_t section_end = std::string::npos; // after the last non-empty line of the section
    std::string name, k, v;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (section_line(lines[i], &name)) {
            if (in_section)
                break;
            in_section = strcasecmp(name.c_str(), section) == 0;
            if (in_section)
                section_end = i + 1;
        } else if (in_section) {
            if (key_line(lines[i], &k, &v) && strcasecmp(k.c_str(), key) == 0) {
                if (value)
                    lines[i] = new_line;
                else
                    lines.erase(lines.begin() + static_cast<long>(i));
                return;
            }
            if (!trim(lines[i]).empty())
                section_end = i + 1;
        }
    }
    if (!value)
        return;
    if (section_end == std::string::npos) {
        if (!lines.empty() && !trim(lines.back()).empty())
            lines.push_back(end);
        lines.push_back(std::string("[") + section + "]" + end);
        lines.push_back(new_line);
    } else {
        lines.insert(lines.begin() + static_cast<long>(section_end), new_line);
    }
}

std::string bytes_of(const ProfileText& text) {
    std::string data = text.byte_order_mark ? BYTE_ORDER_MARK : "";
    for (const std::string& line : text.lines)
        data += line + "\n";
    return data;
}

bool write_failed(const std::string& path, const std::string& why) {
    last_error = path + " cannot be written: " + why;
    return false;
}

// Writes data as the file's new contents, by way of a temporary file in the
// same directory and a rename. A link is followed, whoever owns it: the file
// lies in the user's own configuration directory.
bool replace_file(const std::string& path, const std::string& data) {
    if (in_memory) {
        memory_files[path] = data;
        return true;
    }
    const WrittenPlace place = reach_written_file(path, LinkRule::any, true);
    if (place.error)
        return write_failed(path, strerror(place.error));
    Replacement file;
    if (!begin_replacement(place, TEMPORARY_SUFFIX, false, &file))
        return write_failed(place.path,
                            file.not_a_file ? "it is not a regular file" : strerror(errno));
    if (!write_all(file.fd, data)) {
        const int error = errno;
        abandon_replacement(place, &file);
        return write_failed(place.path, write_failure_text(error));
    }
    if (!finish_replacement(place, &file))
        return write_failed(place.path, strerror(errno));
    return true;
}

// Sets the keys and replaces the file once, unless that changes no byte.
bool write_keys(const char* section, const char* const* keys, const char* const* values, int count,
                const char* file) {
    last_error.clear();
    if (!section || !keys || !values || !file || count < 0)
        return false;
    const std::string path = resolve(file);
    if (has_line_break(section))
        return write_failed(path, "the section name holds a line break");
    for (int i = 0; i < count; ++i) {
        if (!keys[i] || has_line_break(keys[i]))
            return write_failed(path, "a key name holds a line break");
        if (has_line_break(values[i]))
            return write_failed(path,
                                std::string("the value of ") + keys[i] + " holds a line break");
    }
    ProfileText text;
    // An existing file that cannot be read must not be replaced by one that
    // holds only these keys.
    const ReadResult read = read_profile(path, &text);
    if (read == ReadResult::Failed)
        return false;
    for (int i = 0; i < count; ++i)
        set_key(&text, section, keys[i], values[i]);
    const std::string data = bytes_of(text);
    if (data == text.bytes)
        return true;
    return replace_file(path, data);
}

} // namespace

UINT GetPrivateProfileInt(const char* section, const char* key, int default_value,
                          const char* file) {
    std::string value;
    if (!find_value(section, key, file, &value))
        return static_cast<UINT>(default_value);
    // The leading decimal digits, with an optional sign; text gives 0 and
    // numbers beyond the integer range saturate.
    long long n = 0;
    size_t i = 0;
    const bool negative = !value.empty() && value[0] == '-';
    if (negative || (!value.empty() && value[0] == '+'))
        i = 1;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        if (n < 0x80000000LL)
            n = n * 10 + (value[i] - '0');
    if (negative)
        n = -n;
    if (n > 0x7FFFFFFFLL)
        n = 0x7FFFFFFFLL;
    if (n < -0x80000000LL)
        n = -0x80000000LL;
    return static_cast<UINT>(static_cast<int>(n));
}

int GetPrivateProfileString(const char* section, const char* key, const char* default_value,
                            char* buffer, int size, const char* file) {
    if (!buffer || size <= 0)
        return 0;
    std::string value;
    if (!find_value(section, key, file, &value))
        value = default_value ? default_value : "";
    const size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
    memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
    return write_keys(section, &key, &value, 1, file);
}

BOOL WritePrivateProfileKeys(const char* section, const char* const* keys,
                             const char* const* values, int count, const char* file) {
    return write_keys(section, keys, values, count, file);
}

void KeepProfilesInMemory(BOOL keep) {
    in_memory = keep != FALSE;
    memory_files.clear();
}

BOOL GetProfileFileIdentity(const char* file, uint64_t* device, uint64_t* inode) {
    struct stat st;
    if (in_memory || stat(resolve(file).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return FALSE;
    *device = st.st_dev;
    *inode = st.st_ino;
    return TRUE;
}

const char* GetProfileError() {
    return last_error.c_str();
}
