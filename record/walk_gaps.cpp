/*
 * Gathers what a walk failed to list or read and turns it into message text. The note functions
 * fill one record shared by the whole process, which has to be cleared before a run so that
 * earlier gaps don't show up again. Two formatters read such a record, one for a message box and
 * one for a terminal, and in both a failure at the start directory replaces all the rest.
 * Directories and files are counted without limit, but only the first few keep their paths.
 */
#include "record/walk_gaps.h"

#include "common/warning.h"
#include "text/path_escape.h"

#include <cstring>

namespace {

WalkGaps walk_gaps;

// Directories and files share the places in the order they are met. A path dropped here is still
// in the caller's count, from which the formatters work out how many went unnamed.
void name_gap(const std::string& path, int error, bool file) {
    if (walk_gaps.named.size() < WALK_GAPS_NAMED)
        walk_gaps.named.push_back({path, error, file});
}

std::string counted(long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

// The reference is to the live record, so later notes and a clear show through it.
const WalkGaps& current_walk_gaps() {
    return walk_gaps;
}

void clear_walk_gaps() {
    walk_gaps = WalkGaps{};
}

// A non-zero error is what marks this gap; with 0 the formatters would pass over it.
void note_unlisted_start(const std::string& start, int error) {
    walk_gaps.start = start;
    walk_gaps.start_error = error;
}

void note_unlisted_directory(const std::string& path, int error) {
    ++walk_gaps.directories;
    name_gap(path, error, false);
}

void note_unread_file(const std::string& path, int error) {
    ++walk_gaps.files;
    name_gap(path, error, true);
}

std::string format_walk_gaps(const WalkGaps& gaps) {
    if (gaps.start_error)
        return "The start directory\n" + display_path(gaps.start) + "\ncannot be listed:\n" +
               strerror(gaps.start_error);
    if (gaps.directories == 0 && gaps.files == 0)
        return "";
    std::string text = "Not all of the tree could be read:\n";
    if (gaps.directories)
        text += counted(gaps.directories, "directory", "directories") +
                " could not be listed in full\n";
    if (gaps.files)
        text += counted(gaps.files, "file", "files") + " could not be read for the CRC\n";
    text += "\n";
    for (const WalkGap& gap : gaps.named)
        text += display_path(gap.path) + " (" + strerror(gap.error) + ")\n";
    // The named list mixes both kinds, so its size comes off the sum: 2 directories and 6 files
    // with 5 named leave 3.
    const long more = gaps.directories + gaps.files - static_cast<long>(gaps.named.size());
    if (more > 0)
        text += "and " + std::to_string(more) + " more\n";
    // Each part above ends with a line end, so this drops just the last one.
    text.pop_back();
    return text;
}

std::vector<std::string> walk_gap_messages(const WalkGaps& gaps, std::string_view start) {
    if (gaps.start_error)
        return {display_path(gaps.start) + ": cannot be listed: " + strerror(gaps.start_error)};
    std::vector<std::string> messages;
    long named_files = 0;
    for (const WalkGap& gap : gaps.named) {
        named_files += gap.file;
        messages.push_back(
            display_path(gap.path) +
            (gap.file ? ": cannot be read for the CRC: " : ": cannot be listed in full: ") +
            strerror(gap.error));
    }
    // Named gaps that are not files are directories: 3 directories, with 5 gaps named of which 3
    // are files, leave 3 - (5 - 3) = 1.
    const long more_directories =
        gaps.directories - (static_cast<long>(gaps.named.size()) - named_files);
    if (more_directories > 0)
        messages.push_back(display_path(start) + ": " +
                           counted(more_directories, "more directory", "more directories") +
                           " could not be listed in full");
    if (gaps.files - named_files > 0)
        messages.push_back(display_path(start) + ": " +
                           counted(gaps.files - named_files, "more file", "more files") +
                           " could not be read for the CRC");
    return messages;
}

void report_walk_gaps(HWND owner) {
    const std::string text = format_walk_gaps(walk_gaps);
    if (!text.empty())
        warn(owner, text);
}
