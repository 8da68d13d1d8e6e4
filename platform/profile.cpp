// Profile (initialization) files: sections in brackets, key=value lines.
// Section and key names match without regard to letter case, values are
// trimmed of surrounding blanks, and a write keeps every other line of the
// file as it was.
//
// What a reader gets from a file that is not as the program writes it:
// - a missing or unreadable file, section or key: the caller's default;
// - lines before the first section, comment lines (";" or "#"), lines
//   without "=" and a "[" line without its "]" are no keys and are passed
//   over (such a broken header leaves its lines in the section before it);
// - a key that comes twice: the first; a section that comes twice: both;
// - "key=" gives the empty text (and 0 as a number), not the default;
//   a value in double quotes loses the quotes;
// - a text longer than the caller's buffer is cut to fit, terminated;
// - a number is the value's leading decimal digits with an optional sign,
//   so "12abc" gives 12 and "abc" 0; beyond the int range it saturates.
// A write that cannot be made (the directory is not writable, the disk is
// full, the existing file cannot be read) returns FALSE and leaves the old
// file as it was.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t READ_BLOCK = 64 * 1024;

std::string config_directory() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = getenv("HOME");
    if (!home || !home[0]) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "/";
    }
    return std::string(home) + "/.config";
}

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

enum class ReadResult { Ok, Missing, Failed };

ReadResult read_lines(const std::string& path, std::vector<std::string>* lines) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    std::string data;
    char buffer[READ_BLOCK];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return ReadResult::Failed;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos)
            end = data.size();
        lines->push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return ReadResult::Ok;
}

bool find_value(const char* section, const char* key, const char* file, std::string* value) {
    if (!section || !key || !file)
        return false;
    std::vector<std::string> lines;
    if (read_lines(resolve(file), &lines) != ReadResult::Ok)
        return false;
    bool in_section = false;
    std::string name, k, v;
    for (const std::string& line : lines) {
        if (section_line(line, &name)) {
            in_section = strcasecmp(name.c_str(), section) == 0;
        } else if (in_section && key_line(line, &k, &v) && strcasecmp(k.c_str(), key) == 0) {
            *value = v;
            return true;
        }
    }
    return false;
}

bool make_directories(const std::string& dir) {
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file by a temporary one in the same directory, so that a
// failed write leaves the old file whole.
bool replace_file(const std::string& path, const std::vector<std::string>& lines) {
    const std::string dir = path.substr(0, path.rfind('/'));
    if (!dir.empty() && !make_directories(dir))
        return false;
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat old;
    fchmod(fd, stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    std::string data;
    for (const std::string& line : lines)
        data += line + "\n";
    const bool ok = write_all(fd, data) && fsync(fd) == 0;
    if (close(fd) != 0 || !ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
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
    if (!section || !key || !file)
        return FALSE;
    const std::string path = resolve(file);
    std::vector<std::string> lines;
    // An existing file that cannot be read must not be replaced by one that
    // holds only this key.
    if (read_lines(path, &lines) == ReadResult::Failed)
        return FALSE;
    const std::string new_line = std::string(key) + "=" + (value ? value : "");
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
                return replace_file(path, lines);
            }
            if (!trim(lines[i]).empty())
                section_end = i + 1;
        }
    }
    if (!value)
        return TRUE;
    if (section_end == std::string::npos) {
        if (!lines.empty() && !trim(lines.back()).empty())
            lines.push_back("");
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(new_line);
    } else {
        lines.insert(lines.begin() + static_cast<long>(section_end), new_line);
    }
    return replace_file(path, lines);
}
