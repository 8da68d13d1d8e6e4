// The comparison's lookups on a data file of a million entries: the index
// against the plain circular search over the file. In-order hits are what an
// unchanged tree asks; misses are new files, each of which costs the plain
// search a whole pass, so its misses are timed on a few calls and a smaller
// file and extrapolated.
#include "compare/recorded_index.h"
#include "tests/colliding_paths.h"
#include "tests/recorded_lookup_reference.h"
#include "text/path_escape.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Times path lookups in an index held in memory against a sequential search of the same data
// through a stdio stream, and prints a table of totals and nanoseconds per call. The data file is
// generated as text in memory; the index parses a view of that text and the stream reads the same
// bytes, so neither side touches a disk. One timing loop drives both through small adapters, and
// the hit counts must come out exactly right before a table row is printed. A last part builds the
// index over paths crafted to collide and over plain ones, and compares times and probe counts.
constexpr size_t ENTRIES = 1'000'000;
constexpr size_t MISSES = 100'000;
constexpr size_t SMALL_ENTRIES = 10'000;
// Fewer than MISSES, so the timed calls ask for distinct paths and do not wrap round the list.
constexpr size_t SMALL_MISSES = 200;
constexpr size_t FULL_FILE_MISSES = 3;

// Serves as the start of the generated text and as the measure of what to skip: sizeof HEADER - 1
// leaves out the terminating NUL and so is the offset of the first entry.
const char HEADER[] = "ORVIK_TELMAR\r\nMonday 05/12/1994  09:07'03\"\r\n1 1\r\n/bench/\r\n";

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The zero-padded numbers give these paths one length, 46 bytes, as long as count stays within
// 10,000,000. Entry 123456 becomes /bench/project01/src/module123/file0123456.cpp.
std::vector<std::string> recorded_paths(size_t count) {
    std::vector<std::string> paths;
    paths.reserve(count);
    char path[128];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(path, sizeof path, "/bench/project%02zu/src/module%03zu/file%07zu.cpp",
                      i / 100'000, i / 1000 % 1000, i);
        paths.push_back(path);
    }
    return paths;
}

// The directory "new" stands where the recorded paths have "src", so none of these can match an
// entry, though they share the /bench/projectNN/ prefix with them.
std::vector<std::string> missing_paths(size_t count) {
    std::vector<std::string> paths;
    char path[128];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(path, sizeof path, "/bench/project%02zu/new/file%07zu.cpp", i % 10, i);
        paths.push_back(path);
    }
    return paths;
}

// Writes one line per path: the path, then four numbers computed from its position, so that the
// same paths give the same text on each run. Position 2 gives " 1013904226 2 7559 74", the first
// being 2 * 2654435761 reduced modulo 4294967296.
std::string data_file_text(const std::vector<std::string>& paths) {
    std::string text = HEADER;
    char numbers[96];
    for (size_t i = 0; i < paths.size(); ++i) {
        std::snprintf(numbers, sizeof numbers, " %zu %zu %zu %zu\r\n",
                      (i * 2654435761u) % 4294967296u, i % 49152, 7557 + i % 300,
                      i * 37 % 1'000'000);
        text += paths[i];
        text += numbers;
    }
    return text;
}

// Reads the process's resident memory from Linux's /proc; the result stays 0 if the file cannot be
// opened or has no VmRSS line.
long resident_kib() {
    FILE* status = std::fopen("/proc/self/status", "r");
    long kib = 0;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) {
            break;
        }
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return kib;
}

struct Timing {
    double seconds = 0;
    size_t hits = 0;
};

// Calls find with the paths in order, starting over when calls exceeds their number; paths must
// not be empty, as its size is the divisor. The clock is read only before and after the loop, so
// its cost is not charged to each call.
template <typename Find>
Timing run(const std::vector<std::string>& paths, size_t calls, Find find) {
    uint32_t crc = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    int64_t size = 0;
    Timing timing;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < calls; ++i) {
        // A find that returns true adds one hit; main later compares the sum with the expected
        // count.
        timing.hits += find(paths[i % paths.size()], &crc, &time, &date, &size);
    }
    timing.seconds = seconds_since(start);
    return timing;
}

// A stream over text standing at its first entry.
FILE* open_at_first_entry(std::string& text) {
    // The stream reads the string's own buffer, so text must neither change nor go away before the
    // stream is closed.
    FILE* stream = fmemopen(text.data(), text.size(), "r");
    std::fseek(stream, sizeof HEADER - 1, SEEK_SET);
    return stream;
}

// Both totals must stand for the same number of calls, since each is divided by it; an
// extrapolated total is therefore scaled up before it is passed in.
void print_row(const char* what, size_t calls, double index_seconds, double stream_seconds,
               const char* note) {
    std::printf("%-26s %10.3f s %8.1f ns   %12.3f s %12.1f ns  %s\n", what, index_seconds,
                index_seconds / calls * 1e9, stream_seconds, stream_seconds / calls * 1e9, note);
}

constexpr size_t COLLIDING = 400'000;
constexpr int BUILD_ROUNDS = 5;

struct Build {
    double seconds = 0; // the fastest of the rounds
    double mb = 0;
    double probes_per_entry = 0;
    double probes_per_lookup = 0;
};

// Builds the index over paths' entry lines, then looks each path up in
// reverse order (no lookup is the in-order one that skips the hash).
Build build_over(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        text += escape_path(path) + " 0 0 0\r\n";
    }
    Build build;
    build.mb = text.size() / 1e6;
    RecordedIndex index;
    std::string error;
    for (int round = 0; round < BUILD_ROUNDS; ++round) {
        const auto start = std::chrono::steady_clock::now();
        index.build(text, 0, 0, PATHS_FOLD_CASE, &error);
        const double seconds = seconds_since(start);
        // The first round sets the value outright: the field starts at 0, and a minimum taken
        // against that would stay 0.
        build.seconds = round == 0 ? seconds : std::min(build.seconds, seconds);
    }
    // Read before the lookups, so that subtracting it below leaves the probes of the lookups
    // alone.
    const uint64_t built = index.probes();
    uint32_t crc = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    int64_t size = 0;
    // The decrement sits in the condition because i is unsigned: the body sees size - 1 down to 0,
    // and an empty list is skipped.
    for (size_t i = paths.size(); i-- > 0;) {
        index.find(paths[i], &crc, &time, &date, &size);
    }
    build.probes_per_entry = static_cast<double>(built) / paths.size();
    build.probes_per_lookup = static_cast<double>(index.probes() - built) / paths.size();
    return build;
}

// Paths solved to share one slot of the index's former unkeyed hash, against
// plain paths of the same length, under the keyed hash.
void colliding_rows() {
    const std::vector<std::string> crafted = colliding::paths_in_one_unkeyed_slot(COLLIDING);
    const Build plain = build_over(colliding::plain_paths(COLLIDING));
    const Build made = build_over(crafted);
    std::printf("\n%zu paths of 16 bytes, index build (file in memory, best of %d) and lookups:\n",
                COLLIDING, BUILD_ROUNDS);
    std::printf("%-34s %8s %10s %16s %17s\n", "", "MB", "build", "probes per entry",
                "probes per lookup");
    std::printf("%-34s %8.1f %8.3f s %16.2f %17.2f\n", "plain", plain.mb, plain.seconds,
                plain.probes_per_entry, plain.probes_per_lookup);
    std::printf("%-34s %8.1f %8.3f s %16.2f %17.2f\n", "one slot of the unkeyed hash", made.mb,
                made.seconds, made.probes_per_entry, made.probes_per_lookup);
    std::printf("%-34s %17.2fx\n", "build, made to collide / plain", made.seconds / plain.seconds);
    // Computed, not measured: if the nth path into one slot takes n probes, the average over n
    // paths is (n + 1) / 2, here 200,000.5.
    std::printf("(under the unkeyed hash the same paths took %.0f probes per entry)\n",
                (COLLIDING + 1) / 2.0);
}

} // namespace

int main() {
    const std::vector<std::string> paths = recorded_paths(ENTRIES);
    const std::vector<std::string> missing = missing_paths(MISSES);
    std::string text = data_file_text(paths);
    // A view into text, which must stay unmodified while the view is in use.
    const std::string_view entries = std::string_view(text).substr(sizeof HEADER - 1);
    std::printf(
        "lookup: data file of %zu entries, %.1f MB, entry lines of %.1f bytes on average\n\n",
        ENTRIES, text.size() / 1e6, static_cast<double>(entries.size()) / ENTRIES);

    // Taken once the paths and the text exist, so that their memory is not counted in the growth
    // reported for the index.
    const long kib_before = resident_kib();
    RecordedIndex index;
    std::string error;
    auto start = std::chrono::steady_clock::now();
    if (!index.build(entries, sizeof HEADER - 1, 1, PATHS_FOLD_CASE, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double build_seconds = seconds_since(start);
    const long kib_after = resident_kib();

    const auto index_find = [&](const std::string& path, uint32_t* crc, uint16_t* time,
                                uint16_t* date,
                                int64_t* size) { return index.find(path, crc, time, date, size); };
    const Timing index_hits = run(paths, ENTRIES, index_find);
    const Timing index_misses = run(missing, MISSES, index_find);
    std::vector<std::string> shuffled = paths;
    // Breaks up the recorded order, so that the shortcut for in-order lookups seldom helps; the
    // fixed seed repeats the same order on each run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(1));
    const Timing index_shuffled = run(shuffled, ENTRIES, index_find);

    FILE* stream = open_at_first_entry(text);
    StreamingLookup streaming(stream, 1, PATHS_FOLD_CASE);
    const auto stream_find = [&](const std::string& path, uint32_t* crc, uint16_t* time,
                                 uint16_t* date, int64_t* size) {
        return streaming.find(path.c_str(), crc, time, date, size);
    };
    // Runs before the misses, while the stream still stands at the first entry, so each hit finds
    // its line next.
    const Timing stream_hits = run(paths, ENTRIES, stream_find);
    const Timing stream_full_misses = run(missing, FULL_FILE_MISSES, stream_find);
    std::fclose(stream);

    const std::vector<std::string> small_paths(paths.begin(), paths.begin() + SMALL_ENTRIES);
    std::string small_text = data_file_text(small_paths);
    FILE* small_stream = open_at_first_entry(small_text);
    StreamingLookup small_streaming(small_stream, 1, PATHS_FOLD_CASE);
    const Timing small_misses = run(
        missing, SMALL_MISSES,
        [&](const std::string& path, uint32_t* crc, uint16_t* time, uint16_t* date, int64_t* size) {
            return small_streaming.find(path.c_str(), crc, time, date, size);
        });
    std::fclose(small_stream);

    // Times are worth printing only if the lookups gave the right answers: a hit for each recorded
    // path and none for a missing one.
    if (index_hits.hits != ENTRIES || index_shuffled.hits != ENTRIES ||
        stream_hits.hits != ENTRIES || index_misses.hits != 0 || stream_full_misses.hits != 0 ||
        small_misses.hits != 0) {
        std::fprintf(stderr, "lookup: unexpected results\n");
        return 1;
    }

    const double per_full_miss = stream_full_misses.seconds / FULL_FILE_MISSES;
    // Seconds per entry passed over: 200 misses over 10,000 entries read 2 million entries. Scaled
    // to 100,000 misses over a million entries, that is 50,000 times the measured time, so 0.1 s
    // would become 5,000 s.
    const double per_entry_read = small_misses.seconds / SMALL_MISSES / SMALL_ENTRIES;
    std::printf("%-26s %23s   %29s\n", "", "index (total, per call)",
                "circular search (total, per call)");
    // The labels and notes of these rows spell out the counts as text, so they have to be changed
    // together with the constants.
    print_row("1,000,000 in-order hits", ENTRIES, index_hits.seconds, stream_hits.seconds,
              "measured");
    print_row("100,000 misses", MISSES, index_misses.seconds, per_full_miss * MISSES,
              "search extrapolated from 3 misses on the full file");
    print_row("100,000 misses", MISSES, index_misses.seconds, per_entry_read * ENTRIES * MISSES,
              "search extrapolated from 200 misses on 10,000 entries");
    std::printf("%-26s %10.3f s %8.1f ns   %29s\n", "1,000,000 hits, shuffled",
                index_shuffled.seconds, index_shuffled.seconds / ENTRIES * 1e9,
                "(search: half a pass a hit)");
    std::printf("\nindex build (parse and hash, file in memory): %.3f s, %.0f ns per entry\n",
                build_seconds, build_seconds / ENTRIES * 1e9);
    // The index's own byte counts stand beside the growth the kernel reports, which is in KiB and
    // hence multiplied by 1024.
    std::printf("index memory: %.1f bytes per entry beside the paths, paths %.1f bytes per "
                "entry; resident set grew by %.1f bytes per entry\n",
                static_cast<double>(index.memory_bytes()) / ENTRIES,
                static_cast<double>(index.text_bytes()) / ENTRIES,
                (kib_after - kib_before) * 1024.0 / ENTRIES);
    colliding_rows();
    return 0;
}
