// korvalin-cli's --json: one JSON object a change, one a line (JSON Lines).
//   kind          "new", "deleted" or "changed"
//   path          the path, only when it is well-formed UTF-8
//   path_escaped  always: the data file's escaped form, made pure UTF-8
//   checks        the checks that differ, in the results list's order
//                 ("crc", "date", "time", "size"); [] for new and deleted
//   before        changed and deleted: size, mtime, dos_time, dos_date, and
//                 crc where recorded
//   after         new and changed: the same, crc where computed
#pragma once

#include "compare/compared_change.h"

#include <string>

// The object's line, ended by a line end.
std::string change_json_line(const ComparedChange& change);

// A DOS date and time as ISO 8601 local time with its offset from UTC, as
// "2020-03-04T10:20:30+01:00", in the time zone of TZ.
std::string iso_local_time(uint16_t date, uint16_t time);
