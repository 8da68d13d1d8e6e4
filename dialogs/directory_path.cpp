/*
 * Edits the path in place, by length, so a refused append has written nothing.
 */
#include "dialogs/directory_path.h"

#include <cstring>

void go_to_parent(char* path) {
    const size_t length = strlen(path);
    // Starting at length - 2 skips the final slash; "/" and "" never enter the loop.
    for (size_t i = length >= 2 ? length - 1 : 0; i-- > 0;)
        if (path[i] == '/') {
            path[i + 1] = '\0';
            return;
        }
}

bool go_to_subdirectory(char* path, size_t size, const char* name) {
    const size_t length = strlen(path);
    const size_t name_length = strlen(name);
    if (length + name_length + 2 > size)
        return false;
    memcpy(path + length, name, name_length);
    path[length + name_length] = '/';
    path[length + name_length + 1] = '\0';
    return true;
}
