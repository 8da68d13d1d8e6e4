#include "record/tree_walk.h"

#include "common/globals.h"
#include "common/message_pump.h"
#include "record/walk_gaps.h"

#include <vector>

namespace {

constexpr int SEARCH_ATTRIBUTES = FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_DIREC;

// One directory of the walk: its search, standing at the entry being visited,
// and the length of its path in the walk's path buffer.
struct Level {
    ffblk found;
    size_t length;
};

// The directories from the start directory down to the one being listed.
std::vector<Level> levels;

// Enters the subdirectory that the deepest level's search has just yielded,
// from that search's directory. True when it has a first entry to visit; path
// then ends with the subdirectory.
bool enter_subdirectory(std::string& path) {
    path.append(levels.back().found.ff_name).append("/");
    pump_one_message();
    if (RunState == RUN_IDLE)
        return false;
    levels.emplace_back();
    Level& below = levels.back();
    const Level& parent = levels[levels.size() - 2];
    if (findfirstat(&parent.found, parent.found.ff_name, &below.found, SEARCH_ATTRIBUTES) != 0) {
        if (below.found.ff_error)
            note_unlisted_directory(path, below.found.ff_error);
        levels.pop_back();
        return false;
    }
    below.length = path.size();
    return true;
}

// Moves the walk on to its next entry: the deepest search's next one or, when
// that directory is done, its parent's next one. Ends the whole walk on a
// cancel.
void move_on(std::string& path) {
    while (!levels.empty()) {
        Level& level = levels.back();
        if (findnext(&level.found) == 0) {
            if (RunState == RUN_IDLE) {
                for (Level& open : levels)
                    findclose(&open.found);
                levels.clear();
            }
            return;
        }
        path.resize(level.length);
        if (level.found.ff_error)
            note_unlisted_directory(path, level.found.ff_error);
        levels.pop_back();
    }
}

} // namespace

void walk_tree(const std::string& dir, bool recursion, FileVisit visit) {
    pump_one_message();
    if (RunState == RUN_IDLE)
        return;
    levels.clear();
    levels.emplace_back();
    ffblk& found = levels.back().found;
    if (findfirst((dir + "*.*").c_str(), &found, SEARCH_ATTRIBUTES) != 0) {
        if (found.ff_error != 0) {
            if (dir == Settings.startdir)
                note_unlisted_start(dir, found.ff_error);
            else
                note_unlisted_directory(dir, found.ff_error);
        }
        levels.clear();
        return;
    }
    // One path buffer for the whole walk: a subdirectory's name is appended
    // while it is walked, so a deep tree costs its depth, not its square.
    std::string path = dir;
    levels.back().length = path.size();
    while (!levels.empty()) {
        path.resize(levels.back().length);
        pump_one_message();
        const ffblk& entry = levels.back().found;
        findahead(&entry, path);
        if (entry.ff_attrib & FA_DIREC) {
            if (recursion && enter_subdirectory(path))
                continue;
            path.resize(levels.back().length);
        } else {
            visit(path, entry);
        }
        move_on(path);
    }
}
