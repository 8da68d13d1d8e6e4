// One change as the comparison finds it, with the values on both sides that
// the changes file does not hold: the CRCs, and a deleted file's recorded
// values. The comparison hands each to a watcher (compare_run.h).
#pragma once

#include "compare/changes_file.h"

#include <cstdint>
#include <string_view>

// A file's values: as recorded (before) or as found now (after).
struct FileValues {
    int64_t size = 0;
    uint16_t time = 0; // DOS time
    uint16_t date = 0; // DOS date
    uint32_t crc = 0;
    bool has_crc = false; // recorded, or computed by this comparison
};

struct ComparedChange {
    ChangesKind kind = ChangesKind::CHANGED;
    std::string_view path;
    unsigned differences = 0; // changed: the set of check_bit that differ
    FileValues before;        // changed and deleted
    FileValues after;         // new and changed
};
