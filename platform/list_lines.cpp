/*
 * Packs the bytes of list lines one after another into heap blocks and keeps a small slot for each
 * line that says where they lie. Both inserts go through store, which writes head and name back to
 * back, and the readers find them again from the slot. The order of the list lives in the slots
 * alone, so inserting or erasing in the middle shifts slots and never text. Readers do not check
 * their index: it must be below size().
 */
#include "platform/list_lines.h"

#include "text/display_path.h"

#include <algorithm>
#include <cstring>

namespace {

// Large enough that a block's unused tail is nothing beside a long list,
// small enough that a short list does not hold much.
constexpr size_t BLOCK_BYTES = 256 * 1024;

} // namespace

bool ListLines::insert(size_t at, std::string_view text, std::string_view name) {
    return store(at, text, name, 0);
}

bool ListLines::insert_shown(size_t at, std::string_view prefix, std::string_view name) {
    return store(at, prefix, name, SHOWN);
}

bool ListLines::store(size_t at, std::string_view head, std::string_view name, uint32_t shown) {
    // With both lengths at most 2147483647, the top bit of name_len stays free for SHOWN, and even
    // a block made for one huge line keeps its offsets within 32 bits.
    if (head.size() > MAX_LINE_BYTES || name.size() > MAX_LINE_BYTES)
        return false;
    const size_t bytes = head.size() + name.size();
    // A line is never split: with 44 bytes left, a 50-byte line starts a new block and those 44
    // stay unused.
    if (blocks_.empty() || block_sizes_.back() - used_ < bytes) {
        const size_t size = std::max(BLOCK_BYTES, bytes);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        block_sizes_.push_back(size);
        used_ = 0;
    }
    char* into = blocks_.back().get() + used_;
    memcpy(into, head.data(), head.size());
    memcpy(into + head.size(), name.data(), name.size());
    const Slot slot{static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(used_),
                    static_cast<uint32_t>(head.size()), static_cast<uint32_t>(name.size()) | shown};
    used_ += bytes;
    // A position past the end appends.
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(std::min(at, slots_.size())), slot);
    return true;
}

// A line taken out leaves its bytes in their block until the list is
// emptied: the user removes lines one at a time, a few at most.
void ListLines::erase(size_t at) {
    if (at < slots_.size())
        slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(at));
}

void ListLines::clear() {
    blocks_.clear();
    // clear() alone would keep the capacity, which bytes_held counts.
    blocks_.shrink_to_fit();
    block_sizes_.clear();
    block_sizes_.shrink_to_fit();
    used_ = 0;
    slots_.clear();
    slots_.shrink_to_fit();
}

std::string_view ListLines::head(const Slot& s) const {
    return {blocks_[s.block].get() + s.offset, s.head};
}

// The view points into the block, so it outlasts later inserts and erases but not clear().
std::string_view ListLines::name(size_t index) const {
    const Slot& s = slots_[index];
    return {blocks_[s.block].get() + s.offset + s.head, s.name_len & ~SHOWN};
}

std::string ListLines::text(size_t index) const {
    const Slot& s = slots_[index];
    std::string text(head(s));
    if (s.name_len & SHOWN)
        text += display_path(name(index));
    return text;
}

// Escapes count here: a shown name of a, line feed, b holds 3 bytes but adds 6, as the line feed
// becomes \012.
size_t ListLines::text_length(size_t index) const {
    const Slot& s = slots_[index];
    if (!(s.name_len & SHOWN))
        return s.head;
    return s.head + display_path(name(index)).size();
}

size_t ListLines::stored_length(size_t index) const {
    const Slot& s = slots_[index];
    return s.head + ((s.name_len & SHOWN) ? s.name_len & ~SHOWN : 0);
}

size_t ListLines::bytes_held() const {
    size_t bytes = slots_.capacity() * sizeof(Slot) + blocks_.capacity() * sizeof(blocks_[0]) +
                   block_sizes_.capacity() * sizeof(size_t);
    for (size_t size : block_sizes_)
        bytes += size;
    return bytes;
}
