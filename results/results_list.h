// The lines of the results dialog, computed from the changes file without a
// window: one line per entry, in the file's order.
#pragma once

#include "compare/changes_file.h"

#include <functional>
#include <string>
#include <string_view>

// What stands before the path on a line that was removed from the list.
inline constexpr char REMOVED_LINE_PREFIX[] = "Deleted ";

// "New: " or "Deleted: " for the key letters n and u, else the change prefix
// (the list words of the checks whose letters are present, in LIST_ORDER:
// CRC/, Date/, Time/, Size/, the last slash made a colon) and a blank.
std::string list_line_prefix(std::string_view keys);
// The whole line: the prefix and the path shown by display_path, so that a
// line is always one line.
std::string format_list_line(std::string_view path, std::string_view keys);

struct ResultsListEnd {
    bool incomplete = false; // the file ended inside an entry: what follows is lost
    std::string error;       // the file could not be read (further)
};

// Reads the changes file through fd (see create_changes_file) and hands each
// entry to add with its line's prefix, in the file's order, entry by entry:
// no entry is held after its line is added.
ResultsListEnd load_results_list(
    int fd, const std::function<void(const std::string& prefix, const ChangesEntry& entry)>& add);
