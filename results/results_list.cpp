#include "results/results_list.h"

#include "record/path_escape.h"

std::string format_list_line(std::string_view path, std::string_view keys) {
    const std::string shown = display_path(path);
    for (const CheckIndex check : {CHECK_NEW, CHECK_DELETED})
        if (has_key(keys, CHECKS[check].letter))
            return std::string(CHECKS[check].list_word) + ": " + shown;
    std::string prefix;
    for (const CheckIndex check : LIST_ORDER)
        if (has_key(keys, CHECKS[check].letter))
            prefix.append(CHECKS[check].list_word).append("/");
    // Only a hand-edited file has a changed entry without any of the four
    // letters; it still gets a line of the same shape.
    if (prefix.empty())
        prefix = "Changed/";
    prefix.back() = ':';
    return prefix + " " + shown;
}

std::string removed_list_line(std::string_view path) {
    return "Deleted " + display_path(path);
}

ResultsList results_list_of_changes(const ChangesFileContents& contents) {
    ResultsList list;
    list.lines.reserve(contents.entries.size());
    for (const ChangesEntry& entry : contents.entries)
        list.lines.push_back({format_list_line(entry.path, entry.keys), entry.path, entry.kind});
    list.incomplete = contents.incomplete;
    return list;
}

ResultsList load_results_list(int fd) {
    ChangesFileContents contents;
    ResultsList list;
    if (!read_changes_file(fd, &contents, &list.error))
        return list;
    return results_list_of_changes(contents);
}
