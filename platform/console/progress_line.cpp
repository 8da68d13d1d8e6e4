#include "platform/console/progress_line.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// At most ten lines a second.
constexpr int64_t DRAW_INTERVAL_NS = 100'000'000;
// A terminal that does not tell its width.
constexpr size_t DEFAULT_COLUMNS = 80;
constexpr std::string_view ELLIPSIS = "...";

// Code points that a terminal shows two columns wide.
bool wide(uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

// The length in bytes of the character at text[at], and its columns.
size_t character_at(std::string_view text, size_t at, size_t* columns) {
    *columns = 1;
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    if (lead >= 0xF5 || at + length > text.size())
        return 1;
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 1;
        code = (code << 6) | (next & 0x3F);
    }
    if (wide(code))
        *columns = 2;
    return length;
}

int64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

bool console_write(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

size_t text_columns(std::string_view text) {
    size_t total = 0;
    for (size_t at = 0, columns = 0; at < text.size(); total += columns)
        at += character_at(text, at, &columns);
    return total;
}

std::string fit_to_width(std::string_view text, size_t width) {
    size_t over = text_columns(text);
    if (over <= width)
        return std::string(text);
    if (width <= ELLIPSIS.size())
        return std::string(ELLIPSIS.substr(0, width));
    // Characters leave the front until the rest fits beside the ellipsis.
    size_t at = 0;
    while (at < text.size() && over > width - ELLIPSIS.size()) {
        size_t columns = 0;
        at += character_at(text, at, &columns);
        over -= columns;
    }
    return std::string(ELLIPSIS).append(text.substr(at));
}

ProgressLine::ProgressLine(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

void ProgressLine::status(std::string_view text) {
    if (text.starts_with('/'))
        ++files_;
    if (text.empty()) {
        clear();
        return;
    }
    if (!terminal_)
        return;
    const int64_t now = monotonic_ns();
    if (last_draw_ns_ != INT64_MIN && now - last_draw_ns_ < DRAW_INTERVAL_NS)
        return;
    last_draw_ns_ = now;
    draw(text);
}

size_t ProgressLine::width() const {
    winsize size{};
    const size_t columns =
        ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : DEFAULT_COLUMNS;
    // Three columns are left free: writing in the last one makes some
    // terminals wrap, and a "^C" that the terminal echoes after the line
    // takes two.
    return columns > 3 ? columns - 3 : 1;
}

void ProgressLine::draw(std::string_view text) {
    const size_t width = this->width();
    std::string line = std::to_string(files_) + (files_ == 1 ? " file  " : " files  ");
    const size_t prefix = line.size();
    line = prefix + 4 <= width ? line + fit_to_width(text, width - prefix)
                               : fit_to_width(line + std::string(text), width);
    const size_t shown = text_columns(line);
    std::string out = "\r" + line;
    if (shown < shown_columns_)
        out.append(shown_columns_ - shown, ' ');
    console_write(fd_, out); // a terminal that is gone takes no progress
    // The widest line since the last clear: a "^C" echoed at the end of a
    // wider one may still stand beyond this one.
    shown_columns_ = std::max(shown, shown_columns_);
}

void ProgressLine::clear() {
    if (shown_columns_ == 0)
        return;
    // Two more for the "^C" that the terminal echoes after the line.
    const size_t blanks = shown_columns_ + 2;
    std::string out(1, '\r');
    out.append(blanks, ' ');
    out.push_back('\r');
    console_write(fd_, out);
    shown_columns_ = 0;
}
