/*
 * Sorts the command line into the program's own requests, the toolkit's options and everything
 * else, and words the lines that report a display or an argument that will not do.
 * read_start_arguments makes one pass over argv and leaves its findings in a StartArguments. The
 * two display functions weigh that result against a DisplayEnvironment, which the caller passes
 * in, so neither reads the environment itself. Nothing is printed here: each text goes back to the
 * caller as a string.
 */
#include "platform/qt/command_line.h"

#include "platform/platform.h"
#include "text/display_path.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The toolkit's own options (QGuiApplication's, QApplication's and the X11
// platform's) that take the next argument as their value.
constexpr const char* TOOLKIT_OPTIONS_WITH_VALUE[] = {"-platform",
                                                      "-platformpluginpath",
                                                      "-platformtheme",
                                                      "-plugin",
                                                      "-qwindowgeometry",
                                                      "-geometry",
                                                      "-qwindowicon",
                                                      "-icon",
                                                      "-qwindowtitle",
                                                      "-title",
                                                      "-session",
                                                      "-display",
                                                      "-name",
                                                      "-visual",
                                                      "-style",
                                                      "-stylesheet"};
// And those that stand alone, or carry their value after "=".
constexpr const char* TOOLKIT_FLAGS[] = {"-reverse", "-widgetcount", "-sync", "-nograb", "-dograb"};
// The "=" belongs to each entry, so that only the joined spelling matches. "-style" and
// "-stylesheet" also stand in the first table, for a value given as the next argument.
constexpr const char* TOOLKIT_OPTIONS_WITH_EQUALS[] = {
    "-qmljsdebugger=", "-style=", "-stylesheet="};

// Matches whole names only, so "-platformx" is not taken for "-platform". The array's size is
// deduced, so a table can grow without a count to keep in step.
template <size_t N> bool listed(std::string_view option, const char* const (&names)[N]) {
    for (const char* name : names)
        if (option == name)
            return true;
    return false;
}

// Compares only as much of option as name is long: "-style=Fusion" is cut to "-style=" and
// matches. An option shorter than name stays whole and is simply unequal.
template <size_t N> bool starts_like(std::string_view option, const char* const (&names)[N]) {
    for (const char* name : names)
        if (option.substr(0, strlen(name)) == name)
            return true;
    return false;
}

// A variable that is set but empty counts as unset. The null test has to come first, as getenv
// gives nullptr for an unset variable.
bool set(const char* value) {
    return value && *value;
}

// The refused argument and the display and platform names reach the messages through here, so
// display_path sees each of them first.
std::string quoted(std::string_view text) {
    return "\"" + display_path(text) + "\"";
}

// Starts with the semicolon that joins it on, so the text before it must end without punctuation.
constexpr char TERMINAL_HINT[] = "; korvalin-cli works in a terminal";

} // namespace

StartArguments read_start_arguments(int argc, const char* const* argv) {
    StartArguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "--version") {
            arguments.request = argument == "--help" ? StartRequest::help : StartRequest::version;
            // An earlier unknown argument may have left its name here: "--bogus --help" has to end
            // as help with nothing refused. The return leaves later arguments unread.
            arguments.refused.clear();
            return arguments;
        }
        // The toolkit reads "--platform" as "-platform".
        std::string_view option = argument;
        // One dash goes from the copy alone; argument keeps its spelling for the usage line. "--"
        // becomes "-", which no table lists, and is refused.
        if (option.substr(0, 2) == "--")
            option.remove_prefix(1);
        if (listed(option, TOOLKIT_OPTIONS_WITH_VALUE)) {
            if (i + 1 < argc) {
                // Steps over the value unread, so in "-qwindowtitle --version" the second word is
                // a title and no request. Without a next argument the option is accepted and
                // nothing is stored.
                ++i;
                if (option == "-display")
                    arguments.display = argv[i];
                else if (option == "-platform")
                    arguments.platform = argv[i];
            }
            continue;
        }
        if (listed(option, TOOLKIT_FLAGS) || starts_like(option, TOOLKIT_OPTIONS_WITH_EQUALS))
            continue;
        // Only the first unknown argument gets in, since request is no longer window after it. The
        // loop still goes on, because a later --help or --version overrides the refusal.
        if (arguments.request == StartRequest::window) {
            arguments.request = StartRequest::usage;
            arguments.refused = argument;
        }
    }
    return arguments;
}

// The pointers are getenv's own and are not copied, so use them before anything changes the
// environment.
DisplayEnvironment display_environment() {
    return {getenv("DISPLAY"), getenv("WAYLAND_DISPLAY"), getenv("QT_QPA_PLATFORM")};
}

std::string missing_display_line(const StartArguments& arguments,
                                 const DisplayEnvironment& environment) {
    // One non-empty source is enough. Whether a display really answers there is not tested.
    if (!arguments.display.empty() || !arguments.platform.empty() || set(environment.display) ||
        set(environment.wayland_display) || set(environment.qt_qpa_platform))
        return "";
    return std::string("korvalin: no display to open: DISPLAY, WAYLAND_DISPLAY and "
                       "QT_QPA_PLATFORM are unset") +
           TERMINAL_HINT;
}

std::string unopened_display_line(const StartArguments& arguments,
                                  const DisplayEnvironment& environment) {
    std::string what;
    // The argument outranks the variable, and an empty string stands for neither being given.
    const std::string platform = !arguments.platform.empty()        ? arguments.platform
                                 : set(environment.qt_qpa_platform) ? environment.qt_qpa_platform
                                                                    : "";
    // The first match names the culprit, arguments before variables. A platform starting with
    // "xcb", such as "xcb:nodri", is passed over so that the display itself is named; "wayland" is
    // named even when DISPLAY is ":5".
    if (!arguments.display.empty())
        what = "display " + quoted(arguments.display);
    else if (!platform.empty() && platform.substr(0, 3) != "xcb")
        what = "the toolkit's platform " + quoted(platform);
    else if (set(environment.display))
        what = "display " + quoted(environment.display) + " (DISPLAY)";
    else if (set(environment.wayland_display))
        what = "Wayland display " + quoted(environment.wayland_display) + " (WAYLAND_DISPLAY)";
    else
        what = "the default display";
    return "korvalin: cannot open " + what + TERMINAL_HINT;
}

std::string usage_line(const StartArguments& arguments) {
    return "korvalin: unknown argument " + quoted(arguments.refused) +
           "; usage: korvalin [--help | --version] [toolkit options]";
}

// Ends in a newline, as version_text does; the one-line messages above carry none.
std::string help_text() {
    return "Usage: korvalin [--help | --version] [toolkit options]\n"
           "\n"
           "Opens the Korvalin window: RECORD 1 records a directory tree into a data\n"
           "file, and COMPARE to 1 later lists the files that are new, deleted or\n"
           "changed. The window needs a display (DISPLAY or WAYLAND_DISPLAY);\n"
           "korvalin-cli does the same in a terminal.\n"
           "\n"
           "The toolkit's own options, such as -platform NAME, -display DISPLAY and\n"
           "-session ID, work as in any Qt program. See korvalin(1).\n";
}

std::string version_text() {
    return std::string("korvalin ") + program_version.file_version + "\n";
}
