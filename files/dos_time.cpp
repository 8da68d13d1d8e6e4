#include "files/dos_time.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr uint16_t FIRST_DATE = (0 << 9) | (1 << 5) | 1;    // 1980-01-01
constexpr uint16_t FIRST_TIME = 0;                          // 00:00:00
constexpr uint16_t LAST_DATE = (127 << 9) | (12 << 5) | 31; // 2107-12-31
constexpr uint16_t LAST_TIME = (23 << 11) | (59 << 5) | 29; // 23:59:58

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

constexpr int64_t days_from_civil(int year, int month, int day) {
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

// The local time is asked for once per file, and a tree's files spread over
// thousands of hours. So the library is asked once per hour of UTC, at the
// hour's first and last second, and the offset kept in a table indexed by the
// hour, filled on first use. Where both ends agree, every second of the hour
// has that offset (time zones do not change twice within an hour); an hour in
// which the offset changes is marked, and each of its times is asked of the
// library. The table covers the DOS date range with a day to spare on each
// side; other times are asked of the library too. It holds for the TZ value
// noted and is emptied when TZ changes.
constexpr int64_t FIRST_TABLE_HOUR = days_from_civil(1979, 12, 31) * 24;
constexpr int64_t END_TABLE_HOUR = days_from_civil(2108, 1, 2) * 24;
constexpr int64_t PAGE_HOURS = 4096; // a page of the table, 16 KiB
constexpr int64_t PAGE_COUNT = (END_TABLE_HOUR - FIRST_TABLE_HOUR + PAGE_HOURS - 1) / PAGE_HOURS;
// An entry is 0 while the hour is not known, CHANGING_HOUR for an hour with a
// change, else the offset in seconds plus OFFSET_BIAS.
constexpr int32_t CHANGING_HOUR = -1;
constexpr int32_t OFFSET_BIAS = 1 << 20; // more than any offset from UTC

struct OffsetTable {
    std::unique_ptr<int32_t[]> pages[PAGE_COUNT];
    bool tz_set = false;
    std::string tz;
};
OffsetTable offsets;

bool same_tz(const char* tz) {
    return tz ? offsets.tz_set && offsets.tz == tz : !offsets.tz_set;
}

int32_t hour_entry(int64_t hour) {
    const int64_t at = hour - FIRST_TABLE_HOUR;
    std::unique_ptr<int32_t[]>& page = offsets.pages[at / PAGE_HOURS];
    if (!page)
        page = std::make_unique<int32_t[]>(PAGE_HOURS);
    int32_t& entry = page[at % PAGE_HOURS];
    if (entry == 0) {
        LocalTime edge;
        int64_t first;
        int64_t last;
        const bool one_offset = local_by_library(hour * 3600, &edge, &first) &&
                                local_by_library(hour * 3600 + 3599, &edge, &last) &&
                                first == last && first > -OFFSET_BIAS && first < OFFSET_BIAS;
        entry = one_offset ? static_cast<int32_t>(first + OFFSET_BIAS) : CHANGING_HOUR;
    }
    return entry;
}

// TZ as getenv gives it, asked for once per file. A scan of the environment
// reads every one of its strings, so the slot TZ was found in is kept and the
// environment scanned again only when it may have changed there: setenv and
// putenv put a new entry in TZ's slot or one after the last (the array may
// move), and unsetenv moves the entries after the one it takes out. Without
// TZ, the slot kept is the array's end, after its last entry.
struct TzSlot {
    bool scanned = false;
    bool found = false;
    char** environment = nullptr; // environ when scanned
    size_t slot = 0;              // TZ's entry, or the array's end without it
    const char* entry = nullptr;  // environment[slot], or the last entry without TZ
};
TzSlot tz_slot;

bool tz_slot_holds() {
    const TzSlot& kept = tz_slot;
    if (!kept.scanned || environ != kept.environment)
        return false;
    if (!environ)
        return true;
    if (kept.found)
        return environ[kept.slot] == kept.entry;
    return environ[kept.slot] == nullptr &&
           (kept.slot == 0 || environ[kept.slot - 1] == kept.entry);
}

const char* tz_variable() {
    if (!tz_slot_holds()) {
        TzSlot scan;
        scan.scanned = true;
        scan.environment = environ;
        for (; environ && environ[scan.slot]; ++scan.slot) {
            if (std::strncmp(environ[scan.slot], "TZ=", 3) == 0) {
                scan.found = true;
                break;
            }
        }
        if (scan.found)
            scan.entry = environ[scan.slot];
        else if (scan.slot > 0)
            scan.entry = environ[scan.slot - 1];
        tz_slot = scan;
    }
    // The value is read each time: a program may write into an entry it put.
    return tz_slot.found ? tz_slot.entry + 3 : nullptr;
}

bool local_time(int64_t seconds, LocalTime* local) {
    const char* tz = tz_variable();
    if (!same_tz(tz)) {
        // TZ changed: the library is to read it again, as localtime() would.
        tzset();
        for (auto& page : offsets.pages)
            page.reset();
        offsets.tz_set = tz != nullptr;
        offsets.tz = tz ? tz : "";
    }
    const bool in_table = seconds >= FIRST_TABLE_HOUR * 3600 && seconds < END_TABLE_HOUR * 3600;
    const int32_t entry = in_table ? hour_entry(seconds / 3600) : CHANGING_HOUR;
    if (entry == CHANGING_HOUR) {
        int64_t offset;
        return local_by_library(seconds, local, &offset);
    }
    const int64_t shifted = seconds + (entry - OFFSET_BIAS);
    const int64_t days = (shifted >= 0 ? shifted : shifted - 86399) / 86400;
    const int64_t in_day = shifted - days * 86400;
    civil_from_days(days, &local->year, &local->month, &local->day);
    local->hour = static_cast<int>(in_day / 3600);
    local->minute = static_cast<int>(in_day / 60 % 60);
    local->second = static_cast<int>(in_day % 60);
    return true;
}

} // namespace

void pack_dos_time(int64_t seconds_since_epoch, uint16_t* date, uint16_t* time) {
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
    *date = static_cast<uint16_t>(((local.year - 1980) << 9) | (local.month << 5) | local.day);
    *time = static_cast<uint16_t>((local.hour << 11) | (local.minute << 5) | (local.second / 2));
}
