// For tests and the benchmark only: the plain circular search over the open
// data file, one entry read per step with the C library's own scanf patterns,
// against which the index is held. It differs from the bare steps only where
// the index mends them, equally here:
// - a read whose fields are all there counts even when it ends at the end of
//   the file (a last line without its line end is still an entry);
// - the numbers a read did not reach are 0, not what an earlier read left;
// - the wrap goes back to the first entry's offset (the one the header read
//   left), so that blank lines after the header cannot keep a miss circling;
// - paths are decoded before the comparison.
#pragma once

#include "text/path_escape.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The four out-parameters of a lookup, set beforehand to values no entry
// holds, so that one a miss wrote, or a hit left alone, shows.
struct Values {
    uint32_t crc = 0xDEADBEEF;
    uint16_t time = 0xAAAA;
    uint16_t date = 0xBBBB;
    int64_t size = -77;
    bool operator==(const Values&) const = default;
};

class StreamingLookup {
  public:
    // stream stands at first_entry, the position after the header.
    StreamingLookup(FILE* stream, int crc_recorded, bool fold_case)
        : stream_(stream), first_entry_(ftell(stream)), crc_recorded_(crc_recorded),
          fold_case_(fold_case) {}

    int find(const char* path, uint32_t* crc, uint16_t* time, uint16_t* date, int64_t* size) {
        const long start = ftell(stream_);
        long after = -1;
        for (;;) {
            if (after == start) {
                return 0;
            }
            char* token = nullptr;
            unsigned long c = 0;
            unsigned t = 0;
            unsigned d = 0;
            long s = 0;
            const int fields = crc_recorded_ ? 5 : 4;
            const int got = crc_recorded_ ? fscanf(stream_, "%ms%lu%u%u%ld", &token, &c, &t, &d, &s)
                                          : fscanf(stream_, "%ms%u%u%ld", &token, &t, &d, &s);
            after = ftell(stream_);
            if (got < fields && feof(stream_)) {
                std::free(token);
                fseek(stream_, first_entry_, SEEK_SET);
                after = ftell(stream_);
                continue;
            }
            const bool equal = same(unescape_path(token), path);
            std::free(token);
            if (equal) {
                if (crc_recorded_) {
                    *crc = static_cast<uint32_t>(c);
                }
                *time = static_cast<uint16_t>(t);
                *date = static_cast<uint16_t>(d);
                *size = s;
                return 1;
            }
        }
    }

    long position() const { return ftell(stream_); }

  private:
    static char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

    bool same(const std::string& recorded, const char* path) const {
        const size_t length = std::strlen(path);
        if (recorded.size() != length) {
            return false;
        }
        for (size_t i = 0; i < length; ++i) {
            if (fold_case_ ? fold(recorded[i]) != fold(path[i]) : recorded[i] != path[i]) {
                return false;
            }
        }
        return true;
    }

    FILE* stream_;
    long first_entry_;
    int crc_recorded_;
    bool fold_case_;
};
