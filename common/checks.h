// The comparison's checks: one table, indexed by the check, holds what every
// part of the program names a check by. Each part that lists checks in an
// order of its own keeps that order beside the table, as a list of checks.
#pragma once

#include "resources/resource.h"

// The checks, in the order of their boxes in the main window, which is also
// the order of their settings keys in the file.
enum CheckIndex {
    CHECK_NEW,
    CHECK_DELETED,
    CHECK_TIME,
    CHECK_DATE,
    CHECK_SIZE,
    CHECK_CRC,
    CHECK_COUNT
};

struct CheckKind {
    const char* settings_key; // in the settings file's korvalin section
    bool on_by_default;       // in a settings file that lacks the key
    int box_id;               // its check box in the main window
    char letter;              // its key letter in the changes file
    const char* list_word;    // in a results list line
    const char* report_word;  // in the report's closing block
    const char* cli_flag;     // korvalin-cli compare's flag that asks for it
    bool cli_record_flag;     // record takes the flag too: what it needs is recorded on request
};

inline constexpr CheckKind CHECKS[CHECK_COUNT] = {
    {"newfiles", true, IDC_MAIN_NEW, 'n', "New", "New", "--new", false},
    {"deletedfiles", true, IDC_MAIN_DELETED, 'u', "Deleted", "Deleted", "--deleted", false},
    {"timechange", true, IDC_MAIN_TIME, 't', "Time", "Time", "--time", false},
    {"datechange", true, IDC_MAIN_DATE, 'd', "Date", "Date", "--date", false},
    {"sizechange", true, IDC_MAIN_SIZE, 's', "Size", "Size", "--size", false},
    {"crcchange", false, IDC_MAIN_CRC, 'c', "CRC", "CRC", "--crc", true},
};

// The orders in which the outputs name the checks that find a changed file
// (the others find new and deleted ones):
// the key letters of a changed entry in the changes file,
inline constexpr CheckIndex LETTER_ORDER[] = {CHECK_CRC, CHECK_TIME, CHECK_DATE, CHECK_SIZE};
// the words before the path in a results list line,
inline constexpr CheckIndex LIST_ORDER[] = {CHECK_CRC, CHECK_DATE, CHECK_TIME, CHECK_SIZE};
// the words of "You have been comparing" in the report,
inline constexpr CheckIndex REPORT_ORDER[] = {CHECK_DATE, CHECK_TIME, CHECK_SIZE, CHECK_CRC};
// and the lines of a changed entry in the report's details.
inline constexpr CheckIndex DETAIL_ORDER[] = {CHECK_CRC, CHECK_DATE, CHECK_TIME, CHECK_SIZE};

// A set of checks as bits, such as the differences of a changed file.
constexpr unsigned check_bit(CheckIndex check) {
    return 1u << check;
}
