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
    // Written in place, so that a data file inside the tree is recorded as
    // it stands while it is written; through a link only when it is the
    // user's own, and without following one put there since.
    const ChosenPath chosen = reading ? ChosenPath{} : resolve_chosen_path(path);
    if (!chosen.refused_link.empty()) {
        *message = cannot + refused_link_text(chosen.refused_link);
        return nullptr;
    }
    if (chosen.error) {
        *message = cannot + strerror(chosen.error);
        return nullptr;
    }
    const int fd = reading ? open_regular_file(path, O_RDONLY)
                           : open_regular_file(chosen.target.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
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
