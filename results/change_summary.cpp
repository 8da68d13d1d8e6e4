/*
 * Counts changes under folders of limited depth and prints the folders with the most changes. add
 * cuts a change's path with folder_of and adds to that folder's counts in folders_, which the map
 * keeps in name order. table sums up the folders, sorts pointers into the map and formats each
 * line with row. It changes nothing, so it may be called between two calls of add.
 */
#include "results/change_summary.h"

#include "text/display_path.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

std::string row(const SummaryCounts& counts, const std::string& name) {
    // Four 64-bit numbers take at most 20 digits each, so with 5 spaces and the ending zero the
    // longest text needs 86 bytes.
    char numbers[96];
    snprintf(numbers, sizeof numbers, "%8" PRIu64 " %8" PRIu64 " %8" PRIu64 " %14" PRIu64 "  ",
             counts.added, counts.deleted, counts.changed, counts.bytes);
    return numbers + name + "\n";
}

} // namespace

ChangeSummary::ChangeSummary(std::string startdir, int depth)
    : startdir_(std::move(startdir)), depth_(depth) {}

std::string ChangeSummary::folder_of(std::string_view path) const {
    // A recorded path outside the start directory (only a crafted data file
    // has one) is grouped from the root.
    size_t end = path.starts_with(startdir_) ? startdir_.size() : 1;
    // With "/usr/" and depth 2, end goes 5, 11, 15 for "/usr/share/doc/x", which gives
    // "/usr/share/doc/".
    for (int level = 0; level < depth_; ++level) {
        const size_t slash = path.find('/', end);
        if (slash == std::string_view::npos)
            break;
        end = slash + 1;
    }
    return std::string(path.substr(0, end));
}

void ChangeSummary::add(const ComparedChange& change) {
    SummaryCounts& counts = folders_[folder_of(change.path)];
    switch (change.kind) {
    case ChangesKind::NEW:
        ++counts.added;
        // A negative size counts as 0, since cast to unsigned it would become a huge number.
        counts.bytes += static_cast<uint64_t>(std::max<int64_t>(change.after.size, 0));
        break;
    case ChangesKind::DELETED:
        ++counts.deleted;
        counts.bytes += static_cast<uint64_t>(std::max<int64_t>(change.before.size, 0));
        break;
    case ChangesKind::CHANGED:
        ++counts.changed;
        // The smaller size is taken from the larger, so a file that shrinks adds to the sum too.
        counts.bytes += change.after.size > change.before.size
                            ? static_cast<uint64_t>(change.after.size - change.before.size)
                            : static_cast<uint64_t>(change.before.size - change.after.size);
        break;
    }
}

std::string ChangeSummary::table() const {
    std::vector<std::pair<const std::string*, const SummaryCounts*>> order;
    SummaryCounts all;
    for (const auto& [folder, counts] : folders_) {
        order.emplace_back(&folder, &counts);
        all.added += counts.added;
        all.deleted += counts.deleted;
        all.changed += counts.changed;
        all.bytes += counts.bytes;
    }
    // The map holds the folders by name, so a stable sort keeps ties so.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second->total() > b.second->total();
    });
    std::string out = "     new  deleted  changed          bytes  folder\n";
    for (size_t i = 0; i < order.size() && i < SUMMARY_ROWS; ++i)
        out += row(*order[i].second, display_path(*order[i].first));
    const size_t count = folders_.size();
    out += row(all, "total, " + std::to_string(count) + (count == 1 ? " folder" : " folders"));
    return out;
}
