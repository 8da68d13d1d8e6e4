// korvalin-cli's --summary: the changes counted by folder, as a table of the
// folders with the most changes and a total line, in place of the list lines.
#pragma once

#include "compare/compared_change.h"

#include <cstdint>
#include <map>
#include <string>

// How deep folders are grouped below the start directory by default.
inline constexpr int DEFAULT_SUMMARY_DEPTH = 2;
// The folders the table shows at most.
inline constexpr size_t SUMMARY_ROWS = 20;

struct SummaryCounts {
    uint64_t added = 0;
    uint64_t deleted = 0;
    uint64_t changed = 0;
    // A new file's size, a deleted file's recorded size, a changed file's
    // difference in size.
    uint64_t bytes = 0;
    uint64_t total() const { return added + deleted + changed; }
};

class ChangeSummary {
  public:
    // startdir ends with "/"; a file counts under the folder depth levels
    // below it on its way, or under its own folder when that lies higher.
    ChangeSummary(std::string startdir, int depth);
    void add(const ComparedChange& change);
    bool empty() const { return folders_.empty(); }
    // The folder a path counts under, ending with "/".
    std::string folder_of(std::string_view path) const;
    // The table: a heading, the SUMMARY_ROWS folders with the most changes
    // (ties by name), then the total over all folders; lines end with "\n",
    // folders shown as display_path shows them.
    std::string table() const;

  private:
    std::string startdir_;
    int depth_;
    std::map<std::string, SummaryCounts> folders_;
};
