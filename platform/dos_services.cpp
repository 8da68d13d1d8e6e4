// The DOS file services on POSIX: directory search, DOS time and date, existence.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

struct DirectorySearch {
    DIR* dir;
    int attrib;
    int error; // the first failure met while listing
};

// Set by findroot: the file system the searches stay on.
bool root_known = false;
dev_t root_device = 0;

constexpr WORD FIRST_DATE = (0 << 9) | (1 << 5) | 1;    // 1980-01-01
constexpr WORD FIRST_TIME = 0;                          // 00:00:00
constexpr WORD LAST_DATE = (127 << 9) | (12 << 5) | 31; // 2107-12-31
constexpr WORD LAST_TIME = (23 << 11) | (59 << 5) | 29; // 23:59:58

BYTE attributes_of(const struct stat& st) {
    BYTE attrib = S_ISDIR(st.st_mode) ? FA_DIREC : 0;
    if ((st.st_mode & S_IWUSR) == 0) {
        attrib |= FA_RDONLY;
    }
    return attrib;
}

// The next entry of the search that a walk visits, or false at the end.
bool next_entry(DirectorySearch* search, ffblk* block) {
    const bool want_directories = (search->attrib & FA_DIREC) != 0;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(search->dir);
        if (!entry) {
            if (errno != 0)
                search->error = errno;
            break;
        }
        const char* name = entry->d_name;
        const size_t length = std::strlen(name);
        // Only the directory itself and its parent are passed over: on POSIX a
        // name that begins with a full stop is an ordinary file or directory.
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
            length >= DOS_NAME_SIZE) {
            continue;
        }
        // The entry's type, where the directory tells it, spares a stat.
        const unsigned char type = entry->d_type;
        if ((type != DT_REG && type != DT_DIR && type != DT_UNKNOWN) ||
            (type == DT_DIR && !want_directories)) {
            continue;
        }
        struct stat st;
        if (fstatat(dirfd(search->dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry removed since the listing is simply gone; any other
            // failure leaves the listing incomplete.
            if (errno != ENOENT)
                search->error = errno;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!want_directories || (root_known && st.st_dev != root_device)) {
                continue;
            }
        } else if (!S_ISREG(st.st_mode)) {
            continue;
        }
        block->ff_attrib = attributes_of(st);
        dos_date_time(st.st_mtime, &block->ff_fdate, &block->ff_ftime);
        block->ff_fsize = st.st_size;
        std::memcpy(block->ff_name, name, length + 1);
        return true;
    }
    return false;
}

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void civil_from_days(int64_t days, int* year, int* month, int* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t shifted_month = (5 * day_of_year + 2) / 153;
    *day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    *month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2));
}

int64_t days_from_civil(int year, int month, int day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

struct LocalTime {
    int year, month, day, hour, minute, second;
};

bool local_by_library(int64_t seconds, LocalTime* local, int64_t* offset) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm tm;
    if (static_cast<int64_t>(t) != seconds || !localtime_r(&t, &tm)) {
        return false;
    }
    *local = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    const int64_t as_utc = days_from_civil(local->year, local->month, local->day) * 86400 +
                           local->hour * 3600 + local->minute * 60 + local->second;
    *offset = as_utc - seconds;
    return true;
}

// The local time is asked for once per file, and neighbouring files mostly lie
// in the same hour. Within the hour of UTC held here the local time is the UTC
// time shifted by one offset: the library gave that offset at both ends of the
// hour (time zones do not change twice within an hour), under the TZ value
// noted, so every time in between gets what the library would give.
struct OffsetWindow {
    int64_t start = 0;
    int64_t end = 0; // empty while start == end
    int64_t offset = 0;
    bool tz_set = false;
    std::string tz;
};
OffsetWindow window;

bool same_tz(const char* tz) {
    return tz ? window.tz_set && window.tz == tz : !window.tz_set;
}

bool local_time(int64_t seconds, LocalTime* local) {
    const char* tz = std::getenv("TZ");
    if (!same_tz(tz)) {
        // TZ changed: the library is to read it again, as localtime() would.
        tzset();
        window = OffsetWindow{};
        window.tz_set = tz != nullptr;
        window.tz = tz ? tz : "";
    }
    if (seconds < window.start || seconds >= window.end) {
        int64_t offset;
        if (!local_by_library(seconds, local, &offset)) {
            return false;
        }
        window.end = window.start; // not known unless both ends agree
        const int64_t start = seconds - ((seconds % 3600) + 3600) % 3600;
        LocalTime edge;
        int64_t start_offset;
        int64_t end_offset;
        if (start <= INT64_MAX - 3600 && local_by_library(start, &edge, &start_offset) &&
            local_by_library(start + 3599, &edge, &end_offset) && start_offset == offset &&
            end_offset == offset) {
            window.start = start;
            window.end = start + 3600;
            window.offset = offset;
        }
        return true;
    }
    const int64_t shifted = seconds + window.offset;
    const int64_t days = (shifted >= 0 ? shifted : shifted - 86399) / 86400;
    const int64_t in_day = shifted - days * 86400;
    civil_from_days(days, &local->year, &local->month, &local->day);
    local->hour = static_cast<int>(in_day / 3600);
    local->minute = static_cast<int>(in_day / 60 % 60);
    local->second = static_cast<int>(in_day % 60);
    return true;
}

} // namespace

int findfirst(const char* pattern, ffblk* block, int attrib) {
    block->ff_search = nullptr;
    block->ff_error = 0;
    const size_t length = std::strlen(pattern);
    constexpr size_t WILDCARD = 3; // "*.*"
    if (length < WILDCARD || std::strcmp(pattern + length - WILDCARD, "*.*") != 0) {
        return -1;
    }
    const std::string dir =
        length == WILDCARD ? std::string(".") : std::string(pattern, length - WILDCARD);
    DIR* stream = opendir(dir.c_str());
    if (!stream) {
        block->ff_error = errno;
        return -1;
    }
    // The directory itself may have been swapped for a mount since it was listed.
    struct stat st;
    if (fstat(dirfd(stream), &st) != 0 || (root_known && st.st_dev != root_device)) {
        closedir(stream);
        return -1;
    }
    block->ff_search = new DirectorySearch{stream, attrib, 0};
    return findnext(block);
}

int findnext(ffblk* block) {
    auto* search = static_cast<DirectorySearch*>(block->ff_search);
    if (!search) {
        return -1;
    }
    if (next_entry(search, block)) {
        return 0;
    }
    if (!block->ff_error)
        block->ff_error = search->error;
    findclose(block);
    return -1;
}

void findclose(ffblk* block) {
    auto* search = static_cast<DirectorySearch*>(block->ff_search);
    if (!search) {
        return;
    }
    closedir(search->dir);
    delete search;
    block->ff_search = nullptr;
}

int finddirfd(const ffblk* block) {
    const auto* search = static_cast<const DirectorySearch*>(block->ff_search);
    return search ? dirfd(search->dir) : -1;
}

void findroot(const char* dir) {
    struct stat st;
    root_known = dir && stat(dir, &st) == 0;
    root_device = root_known ? st.st_dev : 0;
}

void dos_date_time(int64_t seconds_since_epoch, WORD* date, WORD* time) {
    LocalTime local;
    const bool known = local_time(seconds_since_epoch, &local);
    if ((known && local.year < 1980) || (!known && seconds_since_epoch < 0)) {
        *date = FIRST_DATE;
        *time = FIRST_TIME;
        return;
    }
    if (!known || local.year > 2107) {
        *date = LAST_DATE;
        *time = LAST_TIME;
        return;
    }
    *date = static_cast<WORD>(((local.year - 1980) << 9) | (local.month << 5) | local.day);
    *time = static_cast<WORD>((local.hour << 11) | (local.minute << 5) | (local.second / 2));
}

BOOL file_exists(const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0) {
        return TRUE;
    }
    // Only an answer that nothing is there counts as absent: a path that merely
    // cannot be looked at now (no search permission, ...) may still exist.
    return errno != ENOENT && errno != ENOTDIR ? TRUE : FALSE;
}
