// The lines of korvalin-cli's --json.
#include "results/change_json.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// The tests run in a time zone of their own, TZ put back at the end.
class LocalTime : public testing::Test {
  protected:
    // The value is copied, as a later setenv may overwrite what getenv points to. An unset TZ
    // leaves earlier_ without a value, which keeps it distinct from an empty one.
    void SetUp() override {
        if (const char* tz = getenv("TZ"))
            earlier_ = tz;
    }
    void TearDown() override {
        if (earlier_)
            setenv("TZ", earlier_->c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the C library take up the restored zone in place of the test's.
        tzset();
    }
    // POSIX zone strings count hours west of UTC, so CET-1 means +01:00 and NST3:30 means -03:30.
    static void zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

  private:
    std::optional<std::string> earlier_;
};

// Valid for 1980 to 2107, the span of seven bits: 2020-03-04 gives 40 * 512 + 3 * 32 + 4 = 20580.
constexpr uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// Seconds are halved, so only even ones survive the round trip: 10:20:30 gives 10 * 2048 + 20 * 32
// + 15 = 21135.
constexpr uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

TEST_F(LocalTime, MtimeIsIso8601WithTheLocalOffset) {
    // One zone in winter and in summer, half-hour offsets on both sides of UTC, and the first and
    // last dates the packed form can hold.
    const struct {
        const char* tz;
        uint16_t date;
        uint16_t time;
        const char* iso;
    } cases[] = {
        {"UTC0", dos_date(2020, 3, 4), dos_time(10, 20, 30), "2020-03-04T10:20:30+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", dos_date(2020, 1, 15), dos_time(8, 0, 0),
         "2020-01-15T08:00:00+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", dos_date(2020, 7, 15), dos_time(23, 59, 58),
         "2020-07-15T23:59:58+02:00"},
        {"EST5EDT,M3.2.0,M11.1.0", dos_date(1980, 1, 1), dos_time(0, 0, 0),
         "1980-01-01T00:00:00-05:00"},
        {"IST-5:30", dos_date(2107, 12, 31), dos_time(23, 59, 58), "2107-12-31T23:59:58+05:30"},
        {"NST3:30", dos_date(2021, 2, 1), dos_time(12, 0, 0), "2021-02-01T12:00:00-03:30"},
    };
    for (const auto& c : cases) {
        zone(c.tz);
        EXPECT_EQ(iso_local_time(c.date, c.time), c.iso) << c.tz;
    }
}

TEST_F(LocalTime, EachKindHasItsFields) {
    zone("UTC0");
    // The time stands before the date here, the reverse of iso_local_time's arguments; both are
    // 16-bit numbers, so a swap would still compile.
    const FileValues before{5, dos_time(10, 20, 30), dos_date(2020, 3, 4), 0xCBF43926, true};
    const FileValues after{14, dos_time(11, 20, 30), dos_date(2020, 3, 4), 7, true};
    // Gives no checksum, and its line below is expected to have no crc field.
    const FileValues no_crc{3, dos_time(10, 21, 30), dos_date(2020, 3, 4)};
    // Shared by the changed and the deleted case; 3421780262 is 0xCBF43926 in decimal.
    const std::string b = R"("before":{"size":5,"mtime":"2020-03-04T10:20:30+00:00",)"
                          R"("dos_time":21135,"dos_date":20580,"crc":3421780262})";
    EXPECT_EQ(
        change_json_line({ChangesKind::CHANGED, "/t/a b",
                          check_bit(CHECK_SIZE) | check_bit(CHECK_TIME) | check_bit(CHECK_CRC),
                          before, after}),
        R"({"kind":"changed","path":"/t/a b","path_escaped":"/t/a\\040b",)"
        R"("checks":["crc","time","size"],)" +
            b +
            R"(,"after":{"size":14,"mtime":"2020-03-04T11:20:30+00:00",)"
            R"("dos_time":23183,"dos_date":20580,"crc":7}})"
            "\n");
    // The byte 0xFF never occurs in UTF-8, so the path field is absent. JSON doubles the backslash
    // of \377.
    EXPECT_EQ(change_json_line({ChangesKind::NEW, "/t/n\xff", 0, {}, no_crc}),
              R"({"kind":"new","path_escaped":"/t/n\\377","checks":[],)"
              R"("after":{"size":3,"mtime":"2020-03-04T10:21:30+00:00",)"
              R"("dos_time":21167,"dos_date":20580}})"
              "\n");
    // The path escape leaves quotes alone and JSON escapes them, so both path fields read the
    // same.
    EXPECT_EQ(change_json_line({ChangesKind::DELETED, "/t/\"q\"", 0, before, {}}),
              R"({"kind":"deleted","path":"/t/\"q\"","path_escaped":"/t/\"q\"","checks":[],)" + b +
                  "}\n");
}

} // namespace
