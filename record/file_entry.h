// What a data file records: its header and one entry per file.
#pragma once

#include <cstdint>
#include <string>

// The first twelve characters of every data file.
inline constexpr char DATA_FILE_MARKER[] = "ORVIK_TELMAR";

struct FileEntry {
    std::string path;  // decoded: the bytes of the path as the file system has them
    uint32_t crc = 0;  // meaningful only when the header's crc_recorded is non-zero
    uint16_t time = 0; // DOS packed time
    uint16_t date = 0; // DOS packed date
    int64_t size = 0;
};

struct DataFileHeader {
    std::string stamp;    // local time the recording started, as formatted for line 2
    int crc_recorded = 0; // 1: every entry carries a crc
    int recursion = 1;    // non-zero: subdirectories were recorded too
    std::string startdir; // decoded; ends with "/"
};
