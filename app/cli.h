// The terminal front end, korvalin-cli: its command line, the settings the
// main window then loads, and how the flags answer the window's questions.
// The run itself is the window's: platform/console/cli_run.h runs it.
#pragma once

#include "common/globals.h"
#include "platform/list_lines.h"
#include "platform/platform.h"
#include "settings/settings.h"

#include <string>
#include <string_view>
#include <vector>

enum class CliCommand { record, compare, run, help, version };

struct CliRequest {
    CliCommand command = CliCommand::help;
    bool force = false;    // an existing data file or report may be replaced
    std::string data_file; // absolute
    // record
    bool recursion = true;
    std::string dir; // absolute, free of "." and "..", ending with "/"
    // compare; the crc check of record too
    bool checks_given = false; // a check flag was given; else the default checks
    bool checks[CHECK_COUNT] = {};
    std::string report;     // absolute; empty for no report
    bool null = false;      // kind, tab, real path, NUL
    bool json = false;      // a JSON object a change, a line (results/change_json.h)
    bool summary = false;   // the changes counted by folder (results/change_summary.h)
    int summary_depth = -1; // how deep the summary groups; -1 for the default
    // run: records dir (into data_file when it is given with --keep, else
    // into a file of the run's own), runs the command, compares
    std::vector<std::string> command_line; // the command and its arguments
    bool keep = false;                     // data_file is kept
};

// Reads the arguments after the program's name. cwd makes a relative path
// absolute (nullptr when the current directory cannot be found). false, with
// the message to show, when they do not make a command.
bool parse_cli_arguments(const std::vector<std::string>& args, const char* cwd, CliRequest* request,
                         std::string* error);

// dir made absolute from cwd, each "." and ".." resolved by name and repeated
// "/" folded, ending with "/".
std::string absolute_start_directory(std::string_view cwd, std::string_view dir);

// The texts of --help and --version, each ending with a line end.
std::string cli_help_text();
std::string cli_version_text();

// The settings the main window loads for a request: every check and the
// recursion flag; no finish sound. (The start directory may hold any byte, a
// line break too, which no settings line can: it is given as the chooser
// gives it.)
std::vector<SettingValue> cli_settings(const CliRequest& request);

// How a message box of the program is met in a terminal.
struct CliBoxAnswer {
    int answer = IDOK;
    // What standard error is told, one message a line, each "PATH: reason"
    // where the box names a file; nothing when the box is not told.
    std::vector<std::string> told;
    bool failed = false; // the command ends with status 2
    bool unread = false; // the failure is a part of the tree that could not be read
};
CliBoxAnswer answer_cli_box(const CliRequest& request, std::string_view text, UINT style);

// A box's text in one line. A text that begins "The <what>" with a path on
// the next line is told as "PATH: what follows"; the lines are joined into
// one sentence, a break before a new sentence becoming "; ".
std::string cli_message_line(std::string_view text);

// What standard output gets for the results dialog's lines: each line's
// text ended by a line end, or with --null, for each line that names a file,
// its kind (the list word without its colon: New, Deleted, CRC/Time/Size), a
// tab and the file's real path, ended by a NUL byte.
std::string cli_results_output(const CliRequest& request, const ListLines& lines);
