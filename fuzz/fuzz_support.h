// What the fuzz targets share: a failed check that libFuzzer records as a
// crash, a readable form of the bytes involved, and the split of an input
// into a file's text and a script that drives what is done with it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Bytes as a C string literal would show them, so that a report names every
// byte that mattered.
inline std::string shown(std::string_view bytes) {
    std::string out = "\"";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out + "\"";
}

[[noreturn]] inline void fuzz_failure(const char* file, int line, const char* condition,
                                      const char* format, ...) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}

// The details are printf arguments; give at least a format string.
#define FUZZ_CHECK(condition, ...)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fuzz_failure(__FILE__, __LINE__, #condition, __VA_ARGS__);                             \
        }                                                                                          \
    } while (0)

// An input is the text of a file, optionally followed by a NUL byte and a
// script. A seed taken from a fixture is then a file as it stands, with the
// target's default script, and the fuzzer may grow a script behind it.
struct SplitInput {
    std::string_view text;
    std::string_view script;
    bool has_script = false;
};

inline SplitInput split_input(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    if (nul == std::string_view::npos) {
        return {input, {}, false};
    }
    return {input.substr(0, nul), input.substr(nul + 1), true};
}

// A read-only stream over a copy of bytes, closed with the object.
class MemoryStream {
  public:
    explicit MemoryStream(std::string_view bytes)
        : bytes_(bytes), stream_(fmemopen(bytes_.data(), bytes_.size(), "r")) {
        FUZZ_CHECK(stream_ != nullptr, "fmemopen failed for %zu bytes", bytes_.size());
    }
    ~MemoryStream() { std::fclose(stream_); }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    FILE* get() const { return stream_; }

  private:
    std::string bytes_;
    FILE* stream_;
};

// What a writer put into a stream, for the readers to take back.
class WrittenStream {
  public:
    WrittenStream() : stream_(open_memstream(&buffer_, &size_)) {
        FUZZ_CHECK(stream_ != nullptr, "open_memstream failed");
    }
    ~WrittenStream() {
        if (stream_ != nullptr) {
            std::fclose(stream_);
        }
        std::free(buffer_);
    }
    WrittenStream(const WrittenStream&) = delete;
    WrittenStream& operator=(const WrittenStream&) = delete;

    FILE* get() const { return stream_; }

    // Closes the stream (unless the writer did) and returns every byte.
    std::string text(bool closed_by_writer = false) {
        if (!closed_by_writer) {
            FUZZ_CHECK(std::fclose(stream_) == 0, "closing a memory stream failed");
        }
        stream_ = nullptr;
        return std::string(buffer_, size_);
    }

  private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* stream_;
};
