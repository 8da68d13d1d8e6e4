#include "record/walk_gaps.h"

#include "common/warning.h"
#include "text/path_escape.h"

#include <cstring>

namespace {

WalkGaps walk_gaps;

void name_gap(const std::string& path, int error) {
    if (walk_gaps.named.size() < WALK_GAPS_NAMED)
        walk_gaps.named.push_back(display_path(path) + " (" + strerror(error) + ")");
}

std::string counted(long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

const WalkGaps& current_walk_gaps() {
    return walk_gaps;
}

void clear_walk_gaps() {
    walk_gaps = WalkGaps{};
}

void note_unlisted_start(const std::string& start, int error) {
    walk_gaps.start = start;
    walk_gaps.start_error = error;
}

void note_unlisted_directory(const std::string& path, int error) {
    ++walk_gaps.directories;
    name_gap(path, error);
}

void note_unread_file(const std::string& path, int error) {
    ++walk_gaps.files;
    name_gap(path, error);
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
    for (const std::string& line : gaps.named)
        text += line + "\n";
    const long more = gaps.directories + gaps.files - static_cast<long>(gaps.named.size());
    if (more > 0)
        text += "and " + std::to_string(more) + " more\n";
    text.pop_back();
    return text;
}

void report_walk_gaps(HWND owner) {
    const std::string text = format_walk_gaps(walk_gaps);
    if (!text.empty())
        warn(owner, text);
}
