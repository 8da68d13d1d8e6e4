/*
 * Checks how arguments are sorted and which display the messages name. The parser is run over a
 * table of command lines, each with the complete result expected of it. The message functions get
 * hand-made StartArguments and DisplayEnvironment values, so the outcome does not hang on the
 * variables of the machine that runs the tests.
 */
#include "platform/qt/command_line.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Puts a program name in front, because the parser starts at index 1. The list is taken by value
// so that it can be changed, and needs no closing nullptr, as the parser goes by the count alone.
StartArguments read(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "korvalin");
    return read_start_arguments(static_cast<int>(arguments.size()), arguments.data());
}

// Each row gives the arguments, then the request, the refused argument, the display and the
// platform that must come out. The fields that should stay empty are checked too, so a value
// stored in the wrong place shows up.
TEST(StartArguments, TheToolkitsOptionsPassWithTheirValues) {
    struct Case {
        std::vector<const char*> arguments;
        StartRequest request;
        const char* refused;
        const char* display;
        const char* platform;
    };
    const Case cases[] = {
        {{}, StartRequest::window, "", "", ""},
        {{"-platform", "offscreen"}, StartRequest::window, "", "", "offscreen"},
        {{"--platform", "xcb:nodri"}, StartRequest::window, "", "", "xcb:nodri"},
        {{"-display", ":3", "-session", "s1", "-name", "k"}, StartRequest::window, "", ":3", ""},
        {{"-reverse", "-widgetcount", "-style=Fusion", "-style", "Windows"},
         StartRequest::window,
         "",
         "",
         ""},
        {{"-stylesheet", "a.qss", "-qmljsdebugger=port:1", "-geometry", "9x9", "-title", "t"},
         StartRequest::window,
         "",
         "",
         ""},
        {{"-qwindowgeometry", "1x1", "-qwindowicon", "i", "-qwindowtitle", "--version"},
         StartRequest::window,
         "",
         "",
         ""},
        {{"-platformpluginpath", "/p", "-platformtheme", "t", "-plugin", "p"},
         StartRequest::window,
         "",
         "",
         ""},
        // A value-taking option at the end takes nothing, as in the toolkit.
        {{"-display"}, StartRequest::window, "", "", ""},
        {{"--help"}, StartRequest::help, "", "", ""},
        {{"--version"}, StartRequest::version, "", "", ""},
        {{"-platform", "xcb", "--version"}, StartRequest::version, "", "", "xcb"},
        // Ours answer the whole line, wherever they stand.
        {{"--bogus", "--help"}, StartRequest::help, "", "", ""},
        {{"--bogus"}, StartRequest::usage, "--bogus", "", ""},
        {{"file.use", "other"}, StartRequest::usage, "file.use", "", ""},
        {{"-help"}, StartRequest::usage, "-help", "", ""},
        {{"-h"}, StartRequest::usage, "-h", "", ""},
        {{"--"}, StartRequest::usage, "--", "", ""},
        {{"-platformx"}, StartRequest::usage, "-platformx", "", ""},
        {{"-session", "s", "x"}, StartRequest::usage, "x", "", ""},
    };
    for (const Case& c : cases) {
        const StartArguments got = read(c.arguments);
        // Added to each failure to tell which row it came from; EXPECT rather than ASSERT lets the
        // remaining rows run.
        const std::string what = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(got.request, c.request) << what;
        EXPECT_EQ(got.refused, c.refused) << what;
        EXPECT_EQ(got.display, c.display) << what;
        EXPECT_EQ(got.platform, c.platform) << what;
    }
}

// Null and empty variables must both count as unset. After that each of the five sources, three
// variables and two arguments, is given alone and must silence the message by itself.
TEST(StartArguments, AMissingDisplayIsToldOnlyWhenNothingNamesOne) {
    const StartArguments none;
    StartArguments with_display;
    with_display.display = ":1";
    StartArguments with_platform;
    with_platform.platform = "offscreen";
    EXPECT_NE(missing_display_line(none, {nullptr, nullptr, nullptr}), "");
    EXPECT_NE(missing_display_line(none, {"", "", ""}), "");
    EXPECT_EQ(missing_display_line(none, {":0", nullptr, nullptr}), "");
    EXPECT_EQ(missing_display_line(none, {nullptr, "wayland-0", nullptr}), "");
    EXPECT_EQ(missing_display_line(none, {nullptr, nullptr, "offscreen"}), "");
    EXPECT_EQ(missing_display_line(with_display, {nullptr, nullptr, nullptr}), "");
    EXPECT_EQ(missing_display_line(with_platform, {nullptr, nullptr, nullptr}), "");
}

// Looks for the name together with its quotes, leaving the wording around it free to change. The
// first and third cases also set DISPLAY, to show that an argument is named in preference to it.
TEST(StartArguments, AnUnopenedDisplayIsNamed) {
    StartArguments with_display;
    with_display.display = ":7";
    StartArguments with_platform;
    with_platform.platform = "wayland";
    const StartArguments none;
    EXPECT_NE(unopened_display_line(with_display, {":0", nullptr, nullptr}).find("\":7\""),
              std::string::npos);
    EXPECT_NE(unopened_display_line(none, {":5", nullptr, nullptr}).find("\":5\""),
              std::string::npos);
    EXPECT_NE(unopened_display_line(with_platform, {":5", nullptr, nullptr}).find("\"wayland\""),
              std::string::npos);
    EXPECT_NE(unopened_display_line(none, {nullptr, "wayland-3", nullptr}).find("\"wayland-3\""),
              std::string::npos);
}

} // namespace
