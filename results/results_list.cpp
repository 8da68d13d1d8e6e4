/*
 * Turns entries of the changes file into list lines: load_results_list pulls them from a reader
 * and passes each on with the prefix that list_line_prefix derives from its keys.
 */
#include "results/results_list.h"

#include "text/path_escape.h"

std::string list_line_prefix(std::string_view keys) {
    // These two win over the change letters, and new over deleted, by returning at once.
    for (const CheckIndex check : {CHECK_NEW, CHECK_DELETED})
        if (has_key(keys, CHECKS[check].letter))
            return std::string(CHECKS[check].list_word) + ": ";
    std::string prefix;
    for (const CheckIndex check : LIST_ORDER)
        if (has_key(keys, CHECKS[check].letter))
            prefix.append(CHECKS[check].list_word).append("/");
    // Only a hand-edited file has a changed entry without any of the four
    // letters; it still gets a line of the same shape.
    if (prefix.empty())
        prefix = "Changed/";
    // The fallback above keeps this from touching an empty string; "Date/Size/" becomes
    // "Date/Size:".
    prefix.back() = ':';
    return prefix + " ";
}

std::string format_list_line(std::string_view path, std::string_view keys) {
    return list_line_prefix(keys) + display_path(path);
}

ResultsListEnd load_results_list(
    int fd, const std::function<void(const std::string& prefix, const ChangesEntry& entry)>& add) {
    ResultsListEnd end;
    ChangesFileReader reader(fd);
    std::string startdir;
    std::string stamp;
    if (reader.read_header(&startdir, &stamp)) {
        ChangesEntry entry;
        // One entry object serves all turns, so add must copy what it keeps.
        while (reader.next(&entry))
            add(list_line_prefix(entry.keys), entry);
    }
    // Reached even when the header fails, so an empty list still carries its reason.
    if (reader.error() != 0)
        end.error = changes_read_failure(reader.error());
    end.incomplete = reader.incomplete();
    return end;
}
