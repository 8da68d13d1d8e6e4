// The changes file's reader, on any bytes and on what the writers wrote.
//
// Any bytes: read through a descriptor as from the text; every entry's kind
// follows its key letters, a deleted entry has no numbers, and a cut through
// the text keeps a leading part of the entries and is told as incomplete
// unless it falls at a line end.
//
// Written: a header and entries of the three kinds made from the input (paths
// of any bytes but NUL, every set of differences, numbers of their full
// range) are written by the writers and read back the same and complete; cut
// anywhere, the text reads back as the entries before the cut, incomplete
// exactly when the cut falls inside an entry or the header.
#include "compare/changes_file.h"
#include "fuzz/fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <iterator>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MAX_ENTRIES = 64;
constexpr size_t MAX_TEXT = 512;
constexpr int CUTS = 4;

std::string describe(const ChangesEntry& e) {
    const ChangedValues& v = e.values;
    return shown(e.path) + " " + shown(e.keys) + " " + std::to_string(static_cast<int>(e.kind)) +
           " " + std::to_string(v.recorded_date) + " " + std::to_string(v.current_date) + " " +
           std::to_string(v.recorded_time) + " " + std::to_string(v.current_time) + " " +
           std::to_string(v.recorded_size) + " " + std::to_string(v.current_size);
}

// The entries read from a cut text come first in the entries of the whole.
void check_leading_part(const ChangesFileContents& part, const ChangesFileContents& whole,
                        size_t cut) {
    FUZZ_CHECK(part.entries.size() <= whole.entries.size(), "cut at %zu: %zu entries of %zu", cut,
               part.entries.size(), whole.entries.size());
    for (size_t i = 0; i < part.entries.size(); ++i) {
        FUZZ_CHECK(part.entries[i] == whole.entries[i], "cut at %zu: entry %zu %s, whole %s", cut,
                   i, describe(part.entries[i]).c_str(), describe(whole.entries[i]).c_str());
    }
}

// The bytes in a memory file, read back through its descriptor a block at a
// time, give what the text gives.
void check_descriptor_read(std::string_view text, const ChangesFileContents& whole) {
    const int fd = memfd_create("changes-file", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "memfd_create failed");
    FUZZ_CHECK(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()),
               "writing the memory file failed");
    ChangesFileContents read;
    std::string error;
    const bool ok = read_changes_file(fd, &read, &error);
    close(fd);
    FUZZ_CHECK(ok && read == whole, "read through the descriptor: %s, %zu entries of %zu",
               error.c_str(), read.entries.size(), whole.entries.size());
}

void read_any_bytes(std::string_view text, FuzzedDataProvider& cuts) {
    const ChangesFileContents whole = parse_changes_file(text);
    check_descriptor_read(text, whole);
    for (const ChangesEntry& entry : whole.entries) {
        const bool is_new = entry.keys.find('n') != std::string::npos;
        const bool is_deleted = !is_new && entry.keys.find('u') != std::string::npos;
        const ChangesKind kind = is_new       ? ChangesKind::NEW
                                 : is_deleted ? ChangesKind::DELETED
                                              : ChangesKind::CHANGED;
        FUZZ_CHECK(!entry.path.empty() && !entry.keys.empty() && entry.kind == kind &&
                       (kind != ChangesKind::DELETED || entry.values == ChangedValues{}),
                   "entry %s", describe(entry).c_str());
    }
    for (int i = 0; i < CUTS && !text.empty(); ++i) {
        const size_t cut = cuts.ConsumeIntegralInRange<size_t>(0, text.size() - 1);
        const ChangesFileContents part = parse_changes_file(text.substr(0, cut));
        check_leading_part(part, whole, cut);
        FUZZ_CHECK(part.incomplete || (cut > 0 && text[cut - 1] == '\n'),
                   "cut at %zu inside a line, not told as incomplete", cut);
    }
}

std::string text_without_nul(FuzzedDataProvider& input, size_t max_length) {
    std::string text = input.ConsumeRandomLengthString(max_length);
    std::erase(text, '\0');
    return text;
}

std::string path_of(FuzzedDataProvider& input) {
    const std::string path = text_without_nul(input, MAX_TEXT);
    return path.empty() ? "/" : path;
}

void write_then_read(FuzzedDataProvider& input) {
    const std::string startdir = text_without_nul(input, MAX_TEXT);
    std::string stamp = text_without_nul(input, MAX_TEXT);
    std::erase(stamp, '\n');

    WrittenStream written;
    FUZZ_CHECK(write_changes_header(written.get(), startdir, stamp), "the header write failed");
    FUZZ_CHECK(std::fflush(written.get()) == 0, "flushing a memory stream failed");
    std::vector<ChangesEntry> entries;
    // Where the header and each entry end: the cuts that leave nothing incomplete.
    std::vector<long> ends = {std::ftell(written.get())};
    while (input.remaining_bytes() > 0 && entries.size() < MAX_ENTRIES) {
        ChangesEntry entry;
        entry.path = path_of(input);
        ChangedValues& v = entry.values;
        bool wrote = false;
        switch (input.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: {
            // A set of the checks that find a changed file, never empty.
            const auto chosen = input.ConsumeIntegralInRange<unsigned>(1, 15);
            unsigned differences = 0;
            for (size_t i = 0; i < std::size(LETTER_ORDER); ++i) {
                if (chosen & (1u << i)) {
                    differences |= check_bit(LETTER_ORDER[i]);
                }
            }
            entry.kind = ChangesKind::CHANGED;
            entry.keys = key_letters(differences);
            v.recorded_date = input.ConsumeIntegral<uint16_t>();
            v.current_date = input.ConsumeIntegral<uint16_t>();
            v.recorded_time = input.ConsumeIntegral<uint16_t>();
            v.current_time = input.ConsumeIntegral<uint16_t>();
            v.recorded_size = input.ConsumeIntegral<int64_t>();
            v.current_size = input.ConsumeIntegral<int64_t>();
            wrote = write_changed_entry(written.get(), entry.path, differences, v);
            break;
        }
        case 1:
            entry.kind = ChangesKind::NEW;
            entry.keys = "n";
            v.current_date = input.ConsumeIntegral<uint16_t>();
            v.current_time = input.ConsumeIntegral<uint16_t>();
            v.current_size = input.ConsumeIntegral<int64_t>();
            wrote = write_new_entry(written.get(), entry.path, v.current_date, v.current_time,
                                    v.current_size);
            break;
        default:
            entry.kind = ChangesKind::DELETED;
            entry.keys = "u";
            wrote = write_deleted_entry(written.get(), entry.path);
            break;
        }
        FUZZ_CHECK(wrote, "an entry write failed");
        FUZZ_CHECK(std::fflush(written.get()) == 0, "flushing a memory stream failed");
        ends.push_back(std::ftell(written.get()));
        entries.push_back(entry);
    }
    std::string error;
    FUZZ_CHECK(close_changes_file(written.get(), &error), "close failed: %s", error.c_str());
    const std::string text = written.text(true);

    const ChangesFileContents whole = parse_changes_file(text);
    FUZZ_CHECK(!whole.incomplete && whole.startdir == startdir && whole.stamp == stamp,
               "header %s / %s read back as %s / %s, incomplete %d", shown(startdir).c_str(),
               shown(stamp).c_str(), shown(whole.startdir).c_str(), shown(whole.stamp).c_str(),
               whole.incomplete);
    FUZZ_CHECK(whole.entries.size() == entries.size(), "%zu entries read of %zu written",
               whole.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        FUZZ_CHECK(whole.entries[i] == entries[i], "entry %zu %s read back as %s", i,
                   describe(entries[i]).c_str(), describe(whole.entries[i]).c_str());
    }

    for (int i = 0; i < CUTS && input.remaining_bytes() > 0; ++i) {
        const size_t cut = input.ConsumeIntegralInRange<size_t>(0, text.size());
        const ChangesFileContents part = parse_changes_file(std::string_view(text).substr(0, cut));
        check_leading_part(part, whole, cut);
        size_t ended = 0;
        while (ended < ends.size() && static_cast<size_t>(ends[ended]) <= cut) {
            ++ended;
        }
        const size_t complete = ended > 0 ? ended - 1 : 0;
        const bool at_end = ended > 0 && static_cast<size_t>(ends[ended - 1]) == cut;
        FUZZ_CHECK(part.entries.size() == complete && part.incomplete == !at_end,
                   "cut at %zu of %zu: %zu entries read, %zu complete, incomplete %d", cut,
                   text.size(), part.entries.size(), complete, part.incomplete);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FuzzedDataProvider cuts(data, size);
    read_any_bytes(text, cuts);
    FuzzedDataProvider input(data, size);
    write_then_read(input);
    return 0;
}
