/*
 * Looks up, makes and removes directories by path with plain POSIX calls; removal alone reports no
 * failure.
 */
#include "files/directories.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

int directory_status(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string current_directory() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
}

bool make_private_directory(const std::string& prefix, std::string* path, int* error) {
    std::string pattern = prefix + "XXXXXX";
    // mkdtemp overwrites the six X in place, so pattern then holds the finished path.
    if (!mkdtemp(pattern.data())) {
        *error = errno;
        return false;
    }
    *path = pattern;
    return true;
}

void remove_private_directory(const std::string& path, const char* leftover) {
    // The file goes first, because rmdir removes only an empty directory.
    unlink((path + "/" + leftover).c_str());
    rmdir(path.c_str());
}
