// The command line of the program with windows. It has two options of its
// own, --help and --version, which need no display; the toolkit takes its
// own (-platform, -display, -session, ...) as it always has; anything else is
// refused with a line of usage.
#pragma once

#include <string>

enum class StartRequest { window, help, version, usage };

struct StartArguments {
    StartRequest request = StartRequest::window;
    std::string refused;  // for usage: the first argument neither takes
    std::string display;  // the value of the toolkit's -display, else empty
    std::string platform; // the value of the toolkit's -platform, else empty
};

StartArguments read_start_arguments(int argc, const char* const* argv);

// The variables through which the toolkit finds a display; nullptr for unset.
struct DisplayEnvironment {
    const char* display;
    const char* wayland_display;
    const char* qt_qpa_platform;
};

DisplayEnvironment display_environment();

// "" when the arguments or the environment name a display; else the line
// that says what is missing and where else to turn.
std::string missing_display_line(const StartArguments& arguments,
                                 const DisplayEnvironment& environment);
// The line for a display that is named but could not be opened.
std::string unopened_display_line(const StartArguments& arguments,
                                  const DisplayEnvironment& environment);
std::string usage_line(const StartArguments& arguments);
std::string help_text();
std::string version_text();
