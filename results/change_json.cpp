/*
 * Builds the JSON line for one compared change by appending field after field to a string. A new
 * file gets no values from before and a deleted one none from after. Packed DOS times go out both
 * raw and as local time, the latter worked out under the process's current time zone.
 */
#include "results/change_json.h"

#include "common/checks.h"
#include "text/json_string.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

const char* kind_name(ChangesKind kind) {
    switch (kind) {
    case ChangesKind::NEW:
        return "new";
    case ChangesKind::DELETED:
        return "deleted";
    case ChangesKind::CHANGED:
        // CHANGED leaves the switch for the return below, which also gives the function a result
        // on every path.
        break;
    }
    return "changed";
}

// Starts with a comma, so another field must already stand before it. The name goes in unescaped
// and has to be plain text.
void append_values(std::string& out, const char* name, const FileValues& values) {
    out.append(",\"").append(name).append("\":{\"size\":").append(std::to_string(values.size));
    out.append(",\"mtime\":\"").append(iso_local_time(values.date, values.time)).append("\"");
    out.append(",\"dos_time\":").append(std::to_string(values.time));
    out.append(",\"dos_date\":").append(std::to_string(values.date));
    if (values.has_crc)
        out.append(",\"crc\":").append(std::to_string(values.crc));
    out.push_back('}');
}

} // namespace

std::string iso_local_time(uint16_t date, uint16_t time) {
    struct tm local {};
    // The packed year counts from 1980 and tm_year from 1900: date 20580 holds 40, 3 and 4, which
    // is 2020-03-04.
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 15) - 1;
    local.tm_mday = date & 31;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 63;
    local.tm_sec = (time & 31) * 2;
    // Lets mktime find out whether summer time applies; 0 would put summer times an hour off.
    local.tm_isdst = -1;
    // mktime settles the offset, and brings fields out of range (a damaged
    // entry's month 0, an hour 25) to the moment they add up to.
    mktime(&local);
    // The offset is in minutes, negative west of UTC. Its sign is printed apart from its digits,
    // because -30 minutes has 0 whole hours and would lose it.
    const long offset = local.tm_gmtoff / 60;
    char text[128];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
             offset < 0 ? '-' : '+', labs(offset) / 60, labs(offset) % 60);
    return text;
}

std::string change_json_line(const ComparedChange& change) {
    std::string out = "{\"kind\":\"";
    out.append(kind_name(change.kind)).append("\"");
    // JSON text is Unicode, so a path with other bytes appears only in its escaped form.
    if (is_utf8(change.path)) {
        out.append(",\"path\":");
        append_json_string(out, change.path);
    }
    out.append(",\"path_escaped\":");
    append_json_string(out, escape_path_as_utf8(change.path));
    out.append(",\"checks\":[");
    bool first = true;
    for (const CheckIndex check : LIST_ORDER) {
        if (!(change.differences & check_bit(check)))
            continue;
        if (!first)
            out.push_back(',');
        first = false;
        // The check's flag without its dashes.
        out.append("\"").append(CHECKS[check].cli_flag + 2).append("\"");
    }
    out.push_back(']');
    if (change.kind != ChangesKind::NEW)
        append_values(out, "before", change.before);
    if (change.kind != ChangesKind::DELETED)
        append_values(out, "after", change.after);
    out.append("}\n");
    return out;
}
