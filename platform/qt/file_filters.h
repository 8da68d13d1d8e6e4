// The filter list of the open-file dialog, as the program gives it: pairs of a
// description and a pattern, each ended by a NUL, the list by an empty text.
#pragma once

#include <string>
#include <vector>

struct FileFilter {
    std::string description;
    std::string patterns; // as the file dialog matches them: separated by blanks
};

// The pairs of the list in order; a description without its pattern ends it.
// Patterns keep their classic meaning: "*.*" is every file, also one whose
// name has no dot, and ";" separates patterns.
std::vector<FileFilter> parse_file_filters(const char* list);

// The index into the parsed filters of the classic 1-based filter index; 0
// and indexes past the end select the first.
size_t initial_filter(size_t filter_count, unsigned long filter_index);
