/*
 * Opens the data file for reading or writing and turns a failure into the whole text shown to the
 * user. Both functions write to message only when they refuse or fail, so it must point to a
 * string even when success is expected.
 */
#include "record/data_file_open.h"

#include "files/file_stream.h"
#include "files/regular_file.h"
#include "text/display_path.h"

#include <cerrno>
#include <cstring>

namespace {

std::string data_file_named(const char* path) {
    return "The data file\n" + display_path(path);
}

} // namespace

FILE* open_data_file(const char* path, std::string* message) {
    const std::string named = data_file_named(path);
    bool not_regular = false;
    FILE* stream = open_regular_stream(path, &not_regular);
    // Saved at once, since building the strings below may allocate and change errno.
    const int error = errno;
    if (not_regular)
        *message = named + "\nis not a regular file.";
    else if (!stream)
        *message = named + "\ncannot be read:\n" + strerror(error);
    return stream;
}

FILE* create_data_file(const char* path, WrittenPlace* place, std::string* message) {
    // Built before the open, so that nothing stands between a failure and the reading of errno.
    const std::string cannot = data_file_named(path) + "\ncannot be written:\n";
    mode_t found = 0;
    const int fd = open_in_place(place, 0600, &found);
    if (fd == NOT_A_REGULAR_FILE) {
        *message = cannot + "Not a regular file";
        return nullptr;
    }
    if (fd < 0) {
        *message = cannot + strerror(errno);
        return nullptr;
    }
    FILE* stream = stream_of_descriptor(fd, "w");
    if (!stream)
        *message = cannot + strerror(errno);
    return stream;
}
