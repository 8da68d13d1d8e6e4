// DOS time: packed by the bit layout and clamped at both ends, and the same
// as the library's local time around clock changes, in real zones, in any
// order of times, and when TZ or the environment around it changes.
#include "files/dos_time.h"
#include "tests/drive_harness.h"
#include "tests/scratch.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>

namespace {

using drive::utc;

uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

using DosTime = drive::ScratchTest;

TEST_F(DosTime, PacksLocalTimeAndClampsBothEnds) {
    struct Case {
        const char* tz;
        int64_t seconds;
        uint16_t date, time;
    };
    const uint16_t first_date = dos_date(1980, 1, 1), last_date = dos_date(2107, 12, 31);
    const uint16_t last_time = dos_time(23, 59, 58);
    const Case cases[] = {
        {"UTC0", utc(1994, 12, 5, 9, 6, 8), 7557, 18628},
        {"UTC0", utc(1994, 11, 28, 17, 45, 31), 7548, 36271},
        {"UTC0", utc(1980, 1, 1, 0, 0, 0), first_date, 0},
        {"UTC0", utc(1979, 12, 31, 23, 59, 59), first_date, 0},
        {"UTC0", 0, first_date, 0},
        {"UTC0", -5000000000, first_date, 0},
        {"UTC0", INT64_MIN, first_date, 0},
        {"UTC0", utc(2107, 12, 31, 23, 59, 58), last_date, last_time},
        {"UTC0", utc(2107, 12, 31, 23, 59, 59), last_date, last_time},
        {"UTC0", utc(2108, 1, 1, 0, 0, 0), last_date, last_time},
        {"UTC0", INT64_MAX, last_date, last_time},
        // Local time: 23:30 UTC is already the next day an hour east.
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(1994, 12, 4, 23, 30, 0), dos_date(1994, 12, 5),
         dos_time(0, 30, 0)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(1994, 7, 1, 12, 0, 0), dos_date(1994, 7, 1),
         dos_time(14, 0, 0)},
        // The clamps apply to local time.
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(1979, 12, 31, 23, 0, 0), first_date, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(1979, 12, 31, 22, 59, 59), first_date, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(1979, 12, 31, 23, 0, 2), first_date, 1},
        {"EST5EDT,M3.2.0,M11.1.0", utc(2108, 1, 1, 4, 59, 59), last_date, last_time},
    };
    for (const Case& c : cases) {
        zone(c.tz);
        uint16_t date = 1;
        uint16_t time = 1;
        pack_dos_time(c.seconds, &date, &time);
        EXPECT_EQ(date, c.date) << c.tz << " " << c.seconds;
        EXPECT_EQ(time, c.time) << c.tz << " " << c.seconds;
    }
}

// What the library says, packed, for comparison with the quick path.
std::pair<uint16_t, uint16_t> by_library(int64_t seconds) {
    const time_t t = seconds;
    std::tm tm;
    localtime_r(&t, &tm);
    return {dos_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
            dos_time(tm.tm_hour, tm.tm_min, tm.tm_sec)};
}

long utc_offset(int64_t seconds) {
    const time_t t = seconds;
    std::tm tm;
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
}

testing::AssertionResult as_library(int64_t t) {
    uint16_t date;
    uint16_t time;
    pack_dos_time(t, &date, &time);
    const auto [want_date, want_time] = by_library(t);
    if (date == want_date && time == want_time) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "at " << t << ": " << date << " " << time
                                       << ", the library gives " << want_date << " " << want_time;
}

TEST_F(DosTime, SameAsTheLibraryAroundClockChanges) {
    // Zones whose changes fall on the hour, on the half hour and at :45 UTC.
    const char* zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "ACST-9:30ACDT,M10.1.0,M4.1.0/3",
                           "CHAST-12:45CHADT,M9.5.0/2:45,M4.1.0/3:45", "EST5EDT,M3.2.0,M11.1.0"};
    constexpr int64_t NEAR = 2 * 3600;
    for (const char* tz : zones) {
        zone(tz);
        int changes = 0;
        for (int64_t t = utc(2023, 1, 1, 0, 0, 0); t < utc(2025, 1, 1, 0, 0, 0); t += 900) {
            if (utc_offset(t) == utc_offset(t + 900)) {
                ASSERT_TRUE(as_library(t + 450)) << tz;
                continue;
            }
            ++changes;
            // Every second of the hours around a change, walking forwards.
            for (int64_t near = t - NEAR; near < t + NEAR; ++near) {
                ASSERT_TRUE(as_library(near)) << tz;
            }
        }
        EXPECT_EQ(changes, 4) << tz;
    }
}

// Zones of the system's time zone database, with their whole history from
// 1980 on: changes on the hour, the half hour and at odd minutes, offsets of
// 5:45 and 12:45, a half-hour summer time, rules that changed over the years,
// and a zone counting leap seconds. The times are taken from the last to the
// first, so that the offsets are asked for in the reverse of their order.
TEST_F(DosTime, SameAsTheLibraryInRealZonesBackwards) {
    const char* zones[] = {"Europe/Berlin",  "America/New_York",   "Australia/Lord_Howe",
                           "Asia/Kathmandu", "Pacific/Chatham",    "America/St_Johns",
                           "Europe/Moscow",  "right/Europe/London"};
    int tried = 0;
    for (const char* name : zones) {
        if (access(("/usr/share/zoneinfo/" + std::string(name)).c_str(), R_OK) != 0)
            continue;
        ++tried;
        zone((std::string(":") + name).c_str());
        constexpr int64_t STEP = 19 * 3600 + 1801; // lands on every hour and minute in turn
        long offset = utc_offset(utc(2107, 12, 31, 0, 0, 0));
        for (int64_t t = utc(2107, 12, 31, 0, 0, 0); t > utc(1980, 1, 2, 0, 0, 0); t -= STEP) {
            ASSERT_TRUE(as_library(t)) << name;
            const long before = utc_offset(t - STEP);
            if (before != offset) {
                for (int64_t near = t; near > t - STEP; near -= 599)
                    ASSERT_TRUE(as_library(near)) << name;
            }
            offset = before;
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "no time zone database in /usr/share/zoneinfo";
}

// A half-hour summer time, from a rule of the TZ variable itself.
TEST_F(DosTime, SameAsTheLibraryWithAHalfHourSummerTime) {
    zone("LHST-10:30LHDT-11,M10.1.0,M4.1.0");
    int changes = 0;
    for (int64_t t = utc(2030, 1, 1, 0, 0, 0); t < utc(2032, 1, 1, 0, 0, 0); t += 600) {
        ASSERT_TRUE(as_library(t + 300));
        if (utc_offset(t) != utc_offset(t + 600)) {
            ++changes;
            for (int64_t near = t - 3600; near < t + 3600; ++near)
                ASSERT_TRUE(as_library(near));
        }
    }
    EXPECT_EQ(changes, 4);
}

TEST_F(DosTime, SameAsTheLibraryInAnyOrder) {
    zone("CET-1CEST,M3.5.0,M10.5.0/3");
    std::mt19937_64 random(9);
    std::uniform_int_distribution<int64_t> any(utc(1980, 1, 2, 0, 0, 0),
                                               utc(2107, 12, 30, 0, 0, 0));
    for (int i = 0; i < 100000; ++i) {
        ASSERT_TRUE(as_library(any(random)));
    }
}

TEST_F(DosTime, FollowsAChangedZone) {
    const int64_t t = utc(1994, 12, 5, 9, 6, 8);
    uint16_t date;
    uint16_t time;
    pack_dos_time(t, &date, &time);
    EXPECT_EQ(time, dos_time(9, 6, 8));
    zone("EST5");
    pack_dos_time(t, &date, &time);
    EXPECT_EQ(time, dos_time(4, 6, 8));
    zone("UTC0");
    pack_dos_time(t, &date, &time);
    EXPECT_EQ(time, dos_time(9, 6, 8));
}

// The zone is looked up once per file, and follows every way the environment
// can change: TZ set anew, put, written into, taken out and put back, and
// other variables added and taken out before and after it.
TEST_F(DosTime, FollowsTheZoneThroughChangesOfTheEnvironment) {
    char put[] = "TZ=JST-9"; // in the environment from its step until TZ is taken out
    const int64_t t = utc(1994, 12, 5, 9, 6, 8);
    // The hour without TZ: the system's own zone.
    const auto system_hour = [t] {
        tzset();
        const time_t at = t;
        std::tm tm;
        localtime_r(&at, &tm);
        return tm.tm_hour;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::function<int()> hour;
    };
    const auto fixed = [](int hour) { return [hour] { return hour; }; };
    const Step steps[] = {
        {"TZ set", [] { zone("EST5"); }, fixed(4)},
        {"a variable added after it", [] { setenv("KORVALIN_TZ_TEST_AFTER", "1", 1); }, fixed(4)},
        {"TZ set again", [] { zone("UTC0"); }, fixed(9)},
        {"TZ taken out", [] { unsetenv("TZ"); }, system_hour},
        {"a variable added without TZ", [] { setenv("KORVALIN_TZ_TEST_BEFORE", "1", 1); },
         system_hour},
        {"TZ put back", [] { zone("EST5"); }, fixed(4)},
        {"a variable before it taken out", [] { unsetenv("KORVALIN_TZ_TEST_BEFORE"); }, fixed(4)},
        {"TZ put as a string", [&put] { putenv(put); }, fixed(18)},
        {"that string written into", [&put] { std::memcpy(put, "TZ=EST+5", 8); }, fixed(4)},
        {"TZ taken out", [] { unsetenv("TZ"); }, system_hour},
        // The entry count stays, and the last entry is TZ's.
        {"a variable taken out and TZ added",
         [] {
             unsetenv("KORVALIN_TZ_TEST_AFTER");
             zone("JST-9");
         },
         fixed(18)},
    };
    for (const Step& step : steps) {
        step.change();
        uint16_t date;
        uint16_t time;
        pack_dos_time(t, &date, &time);
        EXPECT_EQ(time >> 11, step.hour()) << step.what;
    }
}

} // namespace
