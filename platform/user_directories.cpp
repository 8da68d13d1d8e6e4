/*
 * Reads the environment afresh at each call, passes over empty or relative values, and falls back
 * to the home directory for the configuration path.
 */
#include "platform/user_directories.h"

#include <cstdlib>
#include <pwd.h>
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
    // A home of "/" gives "/.config", not "//.config".
    return (home == "/" ? "" : home) + "/.config";
}
