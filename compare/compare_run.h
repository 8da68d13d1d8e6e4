// Stage 2: the comparison run behind "COMPARE to 1".
#pragma once

#include "compare/compared_change.h"
#include "files/reach_path.h"
#include "platform/platform.h"

#include <functional>
#include <string>

// What a comparison that found nothing says.
inline constexpr char NO_CHANGES_TEXT[] = "No changes!";

// The whole handling of a press of "COMPARE to 1": start, or cancel a running
// comparison. Returns 1 only when it closed the main window.
BOOL compare_command(HWND window);

// Compares every file under dir (which ends with "/") with its recorded
// entry and writes what differs to the changes file, entering subdirectories
// when the data file's recursion flag is on.
void compare_tree(const std::string& dir);

// A file of the program's own besides the changes file, which the comparisons
// to come pass over as they pass over it: korvalin-cli run's data file.
// nullptr for none.
void compare_passes_over(const FileIdentity* file);

// Called with each change the comparisons to come write to the changes file,
// in the file's order, with the values both sides have (korvalin-cli's
// --json); a deleted file's come at the end of the deleted-files pass. An
// empty watcher for none.
void watch_compared_changes(std::function<void(const ComparedChange&)> watcher);
