/*
 * Resolves per-user paths from the environment, passing over unset, empty or relative values, and
 * creates a directory path from the top down.
 */
#include "platform/user_directories.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string home_directory() {
    if (const char* home = getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return "/";
}

std::string config_directory() {
    if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return xdg;
    const std::string home = home_directory();
    return (home == "/" ? "" : home) + "/.config";
}

bool make_directories(const std::string& dir) {
    // The search starts past a leading slash: "/a/b" makes "/a" first, then the whole path once no
    // slash is left.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}
