#include "record/data_file_open.h"

#include "files/regular_file.h"
#include "text/display_path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string data_file_named(const char* path) {
    return "The data file\n" + display_path(path);
}

FILE* stream_of(int fd, const char* mode, const std::string& cannot, std::string* message) {
    FILE* stream = fdopen(fd, mode);
    if (!stream) {
        *message = cannot + strerror(errno);
        close(fd);
    }
    return stream;
}

} // namespace

FILE* open_data_file(const char* path, std::string* message) {
    const std::string named = data_file_named(path);
    const int fd = open_regular_file(path, O_RDONLY);
    if (fd == NOT_A_REGULAR_FILE) {
        *message = named + "\nis not a regular file.";
        return nullptr;
    }
    const std::string cannot = named + "\ncannot be read:\n";
    if (fd < 0) {
        *message = cannot + strerror(errno);
        return nullptr;
    }
    return stream_of(fd, "rb", cannot, message);
}

FILE* create_data_file(const char* path, WrittenPlace* place, std::string* message) {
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
    return stream_of(fd, "w", cannot, message);
}
