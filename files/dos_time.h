// DOS time: a file's modification time as the packed date and time of a DOS
// directory entry, in local time. Asked for once per file of a walk, so the
// zone's offsets are kept by the hour and TZ is looked up where it was last
// found in the environment.
#pragma once

#include <cstdint>

// The packed date (day, month, years since 1980) and time (seconds / 2,
// minutes, hours) of seconds_since_epoch in local time. Times before
// 1980-01-01 00:00:00 are stored as that moment, times after 2107-12-31
// 23:59:58 as that moment.
void pack_dos_time(int64_t seconds_since_epoch, uint16_t* date, uint16_t* time);
