// The data file's readers, on any bytes and on what the writers wrote.
//
// Any bytes: the header read and the entry reader end, each entry read moves
// on, whatever was read as a header or an entry (but a path holding a NUL,
// which names no file) reads back the same once written again, and a start
// directory the comparison takes is a plain absolute one.
//
// Written: a header and entries made from the input (paths of any bytes but
// NUL, numbers of their full range) are written by the writers and must read
// back the same, value for value and at the documented positions, through the
// entry reader, the whole-file read and the comparison's index.
#include "compare/recorded_index.h"
#include "fuzz/fuzz_support.h"
#include "record/data_file.h"
#include "text/path_escape.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MAX_ENTRIES = 64;
constexpr size_t MAX_TEXT = 512;

bool same_entry(const FileEntry& a, const FileEntry& b, bool with_crc) {
    return a.path == b.path && (!with_crc || a.crc == b.crc) && a.time == b.time &&
           a.date == b.date && a.size == b.size;
}

bool same_header(const DataFileHeader& a, const DataFileHeader& b) {
    return a.stamp == b.stamp && a.crc_recorded == b.crc_recorded && a.recursion == b.recursion &&
           a.startdir == b.startdir;
}

std::string describe(const FileEntry& e) {
    return shown(e.path) + " " + std::to_string(e.crc) + " " + std::to_string(e.time) + " " +
           std::to_string(e.date) + " " + std::to_string(e.size);
}

long position(FILE* stream) {
    return std::ftell(stream);
}

FileEntry decoded(const EntryFields& fields) {
    return {unescape_path(fields.path), fields.crc, fields.time, fields.date, fields.size};
}

// An entry the reader found, written as one line, reads back the same and
// ends before the line end.
void check_entry_rewritten(const FileEntry& entry, bool with_crc) {
    std::string line;
    append_entry_line(line, entry, with_crc);
    EntryReader reader(line, with_crc);
    EntryFields fields;
    const bool got = reader.next_entry(&fields);
    const FileEntry again = got ? decoded(fields) : FileEntry{};
    FUZZ_CHECK(got && same_entry(entry, again, with_crc) && fields.end == line.size() - 2 &&
                   fields.begins_line && !reader.next_entry(&fields),
               "entry %s written as %s read back as %d: %s", describe(entry).c_str(),
               shown(line).c_str(), static_cast<int>(got), describe(again).c_str());
}

void check_header_rewritten(const DataFileHeader& header) {
    const std::string text = format_header(header);
    MemoryStream stream(text);
    DataFileHeader again;
    const DataFileRead got = read_data_file_header(stream.get(), &again);
    FUZZ_CHECK(got == DataFileRead::ok && same_header(header, again),
               "header written as %s read back as %d", shown(text).c_str(), static_cast<int>(got));
}

// A start directory that is taken is absolute, ends with "/", and has no
// empty, "." or ".." component; taking it again changes nothing.
void check_start_directory(const std::string& written) {
    std::string dir;
    if (!plain_start_directory(written, &dir)) {
        return;
    }
    bool plain = dir.front() == '/' && dir.back() == '/';
    for (size_t start = 1; plain && start < dir.size();) {
        const size_t end = dir.find('/', start);
        const std::string_view component = std::string_view(dir).substr(start, end - start);
        plain = !component.empty() && component != "." && component != "..";
        start = end + 1;
    }
    std::string again;
    FUZZ_CHECK(plain && plain_start_directory(dir, &again) && again == dir,
               "start directory %s taken as %s, again as %s", shown(written).c_str(),
               shown(dir).c_str(), shown(again).c_str());
}

void read_any_bytes(std::string_view bytes) {
    MemoryStream stream(bytes);
    DataFileHeader header;
    if (read_data_file_header(stream.get(), &header) != DataFileRead::ok) {
        return;
    }
    check_header_rewritten(header);
    check_start_directory(header.startdir);
    const bool with_crc = header.crc_recorded != 0;
    const std::string_view text = bytes.substr(static_cast<size_t>(position(stream.get())));
    EntryReader reader(text, with_crc);
    size_t before = 0;
    for (EntryFields fields; reader.next_entry(&fields);) {
        FUZZ_CHECK(fields.end > before && fields.end <= text.size() && !fields.path.empty(),
                   "an entry read after %zu ends at %zu", before, fields.end);
        before = fields.end;
        if (fields.path.find('\0') == std::string_view::npos) {
            check_entry_rewritten(decoded(fields), with_crc);
        }
    }
}

// Any bytes but NUL, which no path and no stamp can hold.
std::string text_without_nul(FuzzedDataProvider& input, size_t max_length) {
    std::string text = input.ConsumeRandomLengthString(max_length);
    std::erase(text, '\0');
    return text;
}

std::string stamp_of(FuzzedDataProvider& input) {
    std::string stamp = text_without_nul(input, MAX_TEXT);
    std::erase(stamp, '\n');
    return stamp;
}

std::string path_of(FuzzedDataProvider& input) {
    const std::string path = text_without_nul(input, MAX_TEXT);
    return path.empty() ? "/" : path;
}

// The whole-file reader takes a path: the written bytes in a memory file.
void check_whole_file_read(const std::string& text, const DataFileHeader& header,
                           const std::vector<FileEntry>& entries) {
    const int fd = memfd_create("data-file", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "memfd_create failed");
    FUZZ_CHECK(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()),
               "writing the memory file failed");
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    DataFileContents contents;
    const DataFileRead got = read_data_file(path.c_str(), &contents);
    close(fd);
    bool same = got == DataFileRead::ok && same_header(header, contents.header) &&
                contents.entries.size() == entries.size();
    for (size_t i = 0; same && i < entries.size(); ++i) {
        same = same_entry(entries[i], contents.entries[i], header.crc_recorded != 0);
    }
    FUZZ_CHECK(same, "the whole-file read gave %d, %zu entries of %zu written",
               static_cast<int>(got), contents.entries.size(), entries.size());
}

void write_then_read(FuzzedDataProvider& input) {
    DataFileHeader header;
    header.stamp = stamp_of(input);
    header.crc_recorded = input.ConsumeIntegral<int>();
    header.recursion = input.ConsumeIntegral<int>();
    header.startdir = path_of(input);
    const bool with_crc = header.crc_recorded != 0;
    std::vector<FileEntry> entries;
    while (input.remaining_bytes() > 0 && entries.size() < MAX_ENTRIES) {
        FileEntry entry;
        entry.path = path_of(input);
        entry.crc = input.ConsumeIntegral<uint32_t>();
        entry.time = input.ConsumeIntegral<uint16_t>();
        entry.date = input.ConsumeIntegral<uint16_t>();
        entry.size = input.ConsumeIntegral<int64_t>();
        entries.push_back(entry);
    }

    WrittenStream written;
    FUZZ_CHECK(write_header(written.get(), header), "the header write failed");
    // Where each entry's size field ends.
    std::vector<long> ends;
    long offset = static_cast<long>(format_header(header).size());
    const long first = offset;
    for (const FileEntry& entry : entries) {
        FUZZ_CHECK(write_entry(written.get(), entry, with_crc), "an entry write failed");
        std::string line;
        append_entry_line(line, entry, with_crc);
        offset += static_cast<long>(line.size());
        ends.push_back(offset - 2);
    }
    const std::string text = written.text();
    FUZZ_CHECK(static_cast<long>(text.size()) == offset, "wrote %zu bytes, lines of %ld",
               text.size(), offset);

    MemoryStream stream(text);
    DataFileHeader header_read;
    const DataFileRead got = read_data_file_header(stream.get(), &header_read);
    FUZZ_CHECK(got == DataFileRead::ok && same_header(header, header_read),
               "header %s / %d %d / %s read back as %d: %s / %d %d / %s",
               shown(header.stamp).c_str(), header.crc_recorded, header.recursion,
               shown(header.startdir).c_str(), static_cast<int>(got),
               shown(header_read.stamp).c_str(), header_read.crc_recorded, header_read.recursion,
               shown(header_read.startdir).c_str());
    FUZZ_CHECK(position(stream.get()) == first, "after the header at %ld, not %ld",
               position(stream.get()), first);

    EntryReader reader(std::string_view(text).substr(static_cast<size_t>(first)), with_crc);
    for (size_t i = 0; i < entries.size(); ++i) {
        EntryFields fields;
        const bool read = reader.next_entry(&fields);
        const FileEntry entry = read ? decoded(fields) : FileEntry{};
        const long end = first + static_cast<long>(fields.end);
        FUZZ_CHECK(
            read && same_entry(entries[i], entry, with_crc) && end == ends[i] && fields.begins_line,
            "entry %zu %s read back as %d: %s, at %ld not %ld", i, describe(entries[i]).c_str(),
            static_cast<int>(read), describe(entry).c_str(), end, ends[i]);
    }
    EntryFields past;
    FUZZ_CHECK(!reader.next_entry(&past), "an entry after the last one written");

    check_whole_file_read(text, header, entries);

    // The comparison's index, asked for the entries in the order written.
    RecordedIndex index;
    std::string error;
    FUZZ_CHECK(index.build(std::string_view(text).substr(static_cast<size_t>(first)),
                           static_cast<uint64_t>(first), header.crc_recorded, false, &error),
               "build refused: %s", error.c_str());
    FUZZ_CHECK(index.entry_count() == entries.size(), "the index holds %zu of %zu entries",
               index.entry_count(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        FileEntry found;
        const int hit =
            index.find(entries[i].path, &found.crc, &found.time, &found.date, &found.size);
        found.path = entries[i].path;
        FUZZ_CHECK(hit == 1 && same_entry(entries[i], found, with_crc) &&
                       index.position() == static_cast<uint64_t>(ends[i]),
                   "the index found entry %zu %s as %d: %s at %llu", i,
                   describe(entries[i]).c_str(), hit, describe(found).c_str(),
                   static_cast<unsigned long long>(index.position()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    read_any_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider input(data, size);
    write_then_read(input);
    return 0;
}
