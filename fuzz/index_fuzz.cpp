// The comparison's lookup index against the plain circular search over the
// data file (tests/recorded_lookup_reference.h), asked the same questions in
// both case modes, under a fixed hash key: every result, every out-parameter
// and every position after a lookup must agree.
//
// Input: a data file, optionally followed by a NUL byte and a script (see
// fuzz_support.h). A file that begins with a readable header gives its own
// crc flag and first entry; any other text is taken as entry lines from
// offset 0. The lookups are the text's fields, decoded or as they stand, with
// ASCII case swapped or a byte added. Without a script every field is looked
// up in order, then in reverse; a script chooses the fields, the variants and,
// for text without a header, the crc flag. Then every entry line's path, as
// the deleted-files pass takes it, must be the entry's path decoded, marked
// found exactly when a lookup found it. The text ends at the first NUL
// because the circular search reads paths as C strings.
#include "compare/recorded_index.h"
#include "fuzz/fuzz_support.h"
#include "record/data_file.h"
#include "tests/recorded_lookup_reference.h"
#include "text/path_escape.h"

#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

namespace {

// A miss costs the circular search a pass over the whole file; this many
// lookups per case mode keep a run fast.
constexpr size_t MAX_LOOKUPS = 48;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string> fields_of(std::string_view text) {
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && is_space(text[pos])) {
            ++pos;
        }
        const size_t start = pos;
        while (pos < text.size() && !is_space(text[pos])) {
            ++pos;
        }
        if (pos > start) {
            fields.emplace_back(text.substr(start, pos - start));
        }
    }
    return fields;
}

std::string swap_case(std::string path) {
    for (char& c : path) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return path;
}

enum Variant { DECODED, AS_WRITTEN, CASE_SWAPPED, ONE_BYTE_MORE, VARIANTS };

std::string lookup_path(const std::vector<std::string>& fields, size_t field, int variant) {
    if (field >= fields.size()) {
        return "";
    }
    switch (variant) {
    case AS_WRITTEN:
        return fields[field];
    case CASE_SWAPPED:
        return swap_case(unescape_path(fields[field]));
    case ONE_BYTE_MORE:
        return unescape_path(fields[field]) + "x";
    default:
        return unescape_path(fields[field]);
    }
}

std::string folded(std::string path) {
    for (char& c : path) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return path;
}

// The deleted-files pass's view: every entry that begins a line gives its
// path decoded, found when a lookup found that path.
void check_line_paths(const RecordedIndex& index, std::string_view text, int crc_recorded,
                      bool fold_case, const std::vector<std::string>& found) {
    EntryReader reader(text, crc_recorded != 0);
    size_t i = 0;
    for (EntryFields fields; reader.next_entry(&fields); ++i) {
        FUZZ_CHECK(i < index.entry_count(), "the index holds %zu entries, the reader more",
                   index.entry_count());
        std::string_view path;
        bool was_found = false;
        const bool begins_line = index.line_path(i, &path, &was_found);
        FUZZ_CHECK(begins_line == fields.begins_line, "entry %zu begins a line: %d, not %d", i,
                   begins_line, fields.begins_line);
        if (!begins_line) {
            continue;
        }
        const std::string decoded = unescape_path(fields.path);
        const std::string key = fold_case ? folded(decoded) : decoded;
        const bool want_found = std::find(found.begin(), found.end(), key) != found.end();
        FUZZ_CHECK(path == decoded && was_found == want_found,
                   "entry %zu's line path %s found %d, not %s found %d", i,
                   shown(std::string(path)).c_str(), was_found, shown(decoded).c_str(), want_found);
    }
    FUZZ_CHECK(i == index.entry_count(), "the index holds %zu entries, the reader %zu",
               index.entry_count(), i);
}

void compare_lookups(const std::string& file, size_t first, int crc_recorded, bool fold_case,
                     const std::vector<std::string>& lookups) {
    MemoryStream stream(file);
    FUZZ_CHECK(std::fseek(stream.get(), static_cast<long>(first), SEEK_SET) == 0, "seek to %zu",
               first);
    StreamingLookup reference(stream.get(), crc_recorded, fold_case);
    RecordedIndex index;
    std::string error;
    FUZZ_CHECK(
        index.build(std::string_view(file).substr(first), first, crc_recorded, fold_case, &error),
        "build refused: %s", error.c_str());
    // Kept across lookups, so that a miss which writes an out-parameter shows.
    Values expected;
    Values actual;
    std::vector<std::string> found; // the lookups that hit, folded when folding
    for (const std::string& path : lookups) {
        const int want = reference.find(path.c_str(), &expected.crc, &expected.time, &expected.date,
                                        &expected.size);
        const int got = index.find(path, &actual.crc, &actual.time, &actual.date, &actual.size);
        FUZZ_CHECK(want == got && expected == actual &&
                       static_cast<uint64_t>(reference.position()) == index.position(),
                   "lookup %s (crc_recorded %d, fold %d): search %d crc %u time %u date %u size "
                   "%lld at %ld; index %d crc %u time %u date %u size %lld at %llu",
                   shown(path).c_str(), crc_recorded, fold_case, want, expected.crc, expected.time,
                   expected.date, static_cast<long long>(expected.size), reference.position(), got,
                   actual.crc, actual.time, actual.date, static_cast<long long>(actual.size),
                   static_cast<unsigned long long>(index.position()));
        if (got == 1) {
            found.push_back(fold_case ? folded(path) : path);
        }
    }
    check_line_paths(index, std::string_view(file).substr(first), crc_recorded, fold_case, found);
}

} // namespace

// The index's hash key is random per process; a fixed one lets a failure
// replay.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fix_index_key({0x6b6f7276616c696eull, 0x696e6465786b6579ull});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SplitInput input = split_input(data, size);
    const std::string file(input.text);
    if (file.empty()) {
        return 0;
    }

    std::vector<int> crc_modes = {0, 1};
    size_t first = 0;
    {
        MemoryStream stream(file);
        DataFileHeader header;
        if (read_data_file_header(stream.get(), &header) == DataFileRead::ok) {
            crc_modes = {header.crc_recorded};
            first = static_cast<size_t>(std::ftell(stream.get()));
        }
    }

    const std::vector<std::string> fields = fields_of(file);
    std::vector<std::string> lookups;
    if (input.has_script) {
        FuzzedDataProvider script(reinterpret_cast<const uint8_t*>(input.script.data()),
                                  input.script.size());
        if (crc_modes.size() > 1) {
            crc_modes = {script.ConsumeBool() ? 1 : 0};
        }
        while (script.remaining_bytes() > 0 && lookups.size() < MAX_LOOKUPS) {
            const size_t field = script.ConsumeIntegralInRange<size_t>(0, fields.size());
            lookups.push_back(
                lookup_path(fields, field, script.ConsumeIntegralInRange<int>(0, VARIANTS - 1)));
        }
    } else {
        for (size_t i = 0; i < fields.size() && lookups.size() < MAX_LOOKUPS / 2; ++i) {
            lookups.push_back(lookup_path(fields, i, DECODED));
        }
        for (size_t i = lookups.size(); i > 0; --i) {
            lookups.push_back(lookups[i - 1]);
        }
    }

    for (const int crc_recorded : crc_modes) {
        for (const bool fold_case : {false, true}) {
            compare_lookups(file, first, crc_recorded, fold_case, lookups);
        }
    }
    return 0;
}
