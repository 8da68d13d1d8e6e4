// The lines of a list box, held compactly: a million results lines must cost
// little more than their bytes. Each line has its text and, beside it, the
// real name it stands for ("" for a line that names nothing). A line that
// shows a file is kept as its prefix and the real name, and its text is the
// prefix and the name as display_path shows it, made when it is asked for: the
// name's bytes are held once. The bytes live in blocks that never move, so a
// growing list is never copied whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ListLines {
  public:
    // The most bytes one line may hold (its text, or its prefix and name).
    static constexpr size_t MAX_LINE_BYTES = UINT32_MAX / 2;

    size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }

    // A line of plain text, with its real name beside it. False, with nothing
    // changed, when the line is longer than MAX_LINE_BYTES.
    bool insert(size_t at, std::string_view text, std::string_view name);
    // A line that shows the file name: prefix, then name as display_path shows it.
    bool insert_shown(size_t at, std::string_view prefix, std::string_view name);
    void erase(size_t at);
    void clear();

    std::string text(size_t index) const;
    size_t text_length(size_t index) const;
    std::string_view name(size_t index) const;
    // The text's length without making it: the bytes held for it, which a
    // shown name's escapes only lengthen. For finding the longest lines.
    size_t stored_length(size_t index) const;

    // Every byte the lines hold on the heap: blocks and the per-line table.
    size_t bytes_held() const;

  private:
    struct Slot {
        uint32_t block;
        uint32_t offset;
        uint32_t head;     // the text, or a shown line's prefix
        uint32_t name_len; // the top bit marks a shown line
    };
    static constexpr uint32_t SHOWN = 0x80000000u;

    bool store(size_t at, std::string_view head, std::string_view name, uint32_t shown);
    std::string_view head(const Slot& s) const;

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<size_t> block_sizes_;
    size_t used_ = 0; // bytes taken in the last block
    std::vector<Slot> slots_;
};
