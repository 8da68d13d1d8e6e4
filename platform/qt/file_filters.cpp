#include "platform/qt/file_filters.h"

#include <cstring>
#include <sstream>

namespace {

// "*.*" asks for every file on the systems the program comes from; here it
// would pass over names without a dot.
std::string posix_patterns(const std::string& classic) {
    std::string spaced = classic;
    for (char& c : spaced)
        if (c == ';')
            c = ' ';
    std::istringstream words(spaced);
    std::string word, out;
    while (words >> word) {
        if (!out.empty())
            out += ' ';
        out += word == "*.*" ? "*" : word;
    }
    return out;
}

} // namespace

std::vector<FileFilter> parse_file_filters(const char* list) {
    std::vector<FileFilter> filters;
    if (!list)
        return filters;
    for (const char* p = list; *p;) {
        const char* description = p;
        p += strlen(p) + 1;
        if (!*p)
            break;
        filters.push_back(FileFilter{description, posix_patterns(p)});
        p += strlen(p) + 1;
    }
    return filters;
}

size_t initial_filter(size_t filter_count, unsigned long filter_index) {
    return filter_index >= 1 && filter_index <= filter_count ? filter_index - 1 : 0;
}
