#include "record/data_file_open.h"

#include "platform/display_path.h"
#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

FILE* open_data_file(const char* path, DataFileUse use, std::string* message) {
    const bool reading = use == DataFileUse::read;
    const std::string named = "The data file\n" + display_path(path);
    const std::string cannot = named + (reading ? "\ncannot be read:\n" : "\ncannot be written:\n");
    const int fd = reading ? open_regular_file(path, O_RDONLY)
                           : open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd == NOT_A_REGULAR_FILE) {
        *message = reading ? named + "\nis not a regular file." : cannot + "Not a regular file";
        return nullptr;
    }
    if (fd < 0) {
        *message = cannot + strerror(errno);
        return nullptr;
    }
    FILE* stream = fdopen(fd, reading ? "rb" : "w");
    if (!stream) {
        *message = cannot + strerror(errno);
        close(fd);
    }
    return stream;
}
