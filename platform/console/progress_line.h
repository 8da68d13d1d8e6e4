// The progress line of a run in a terminal: the files so far and the status
// line's text, rewritten in place on one line, at most ten times a second and
// never wider than the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Writes all of bytes to fd; false, with errno, when it took less.
bool console_write(int fd, std::string_view bytes);

// The columns text takes in a terminal: one per character, two for the wide
// ones (CJK, emoji). Bytes that are no UTF-8 count one each.
size_t text_columns(std::string_view text);
// text when it fits in width columns, else "..." and as much of its end as
// fits: the end of a path names the file.
std::string fit_to_width(std::string_view text, size_t width);

class ProgressLine {
  public:
    // Shows nothing unless fd is a terminal.
    explicit ProgressLine(int fd);

    // The status line shows text: a path (it begins with "/") is one more
    // file. "" ends the line.
    void status(std::string_view text);
    // Takes the line off the screen, before other text is written there.
    void clear();

  private:
    size_t width() const; // the columns a line may take
    void draw(std::string_view text);

    int fd_;
    bool terminal_;
    long files_ = 0;
    int64_t last_draw_ns_ = INT64_MIN; // of the monotonic clock
    size_t shown_columns_ = 0;         // of the widest line since the last clear
};
