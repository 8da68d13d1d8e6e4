/*
 * Turns the arguments of the terminal command into a CliRequest, and that request into what the
 * window's code needs to run without a screen: settings, answers to message boxes and output text.
 * parse_cli_arguments goes through fixed stages, each filling the same request or ending with one
 * error message: help or version, the command word, the options with the operands set aside, the
 * form of output, then the operands. The later functions only read the finished request.
 * cli_settings serves before the window opens, answer_cli_box while it runs, and
 * cli_results_output when the results dialog appears.
 */
#include "app/cli.h"

#include "compare/compare_run.h"
#include "record/record_run.h"
#include "record/walk_gaps.h"
#include "resources/resources.h"
#include "text/display_path.h"

#include <cctype>
#include <cstring>

namespace {

// The three options that take a value. Each is matched in two spellings, the bare flag with the
// value in the next argument, and the flag with "=" and the value behind it.
constexpr char REPORT_FLAG[] = "--report";
constexpr char KEEP_FLAG[] = "--keep";
constexpr char DEPTH_FLAG[] = "--summary-depth";
// Deeper than any tree a walk can go down.
constexpr int DEEPEST_SUMMARY = 100000;

// The comparison's box for a file that is no data file, which names none.
constexpr char INVALID_FILE_TEXT[] = "Invalid file";

// A path made absolute from cwd; nothing else of it changes.
bool absolute_path(const std::string& path, const char* cwd, const char* what, std::string* out,
                   std::string* error) {
    // Joined to cwd, an empty name would become the current directory itself, so it is refused
    // first. This also covers "--report=" with nothing behind it, which keeps an empty report
    // field meaning that no report was asked for.
    if (path.empty()) {
        *error = std::string("an empty name is no ") + what;
        return false;
    }
    if (path[0] == '/') {
        *out = path;
        return true;
    }
    // An absolute path has returned by now, so a current directory that cannot be found fails only
    // relative names. The join below adds a slash only where cwd lacks one: "/" and "a.use" give
    // "/a.use", "/home" and "a.use" give "/home/a.use".
    if (!cwd) {
        *error = std::string(what) + " " + display_path(path) +
                 " is a relative name, and the current directory cannot be found";
        return false;
    }
    *out = std::string(cwd) + (std::string_view(cwd).ends_with('/') ? "" : "/") + path;
    return true;
}

// A check's flag, as the check table names it for the command.
bool take_check_flag(const std::string& arg, CliRequest* request) {
    for (int i = 0; i < CHECK_COUNT; ++i) {
        // The place in CHECKS is also the place in request->checks, here and in cli_settings, so
        // both must keep one order.
        const CheckKind& check = CHECKS[i];
        // record takes only the flags the table marks for it. Another check's flag falls through
        // to take_options, which reports it as an option record does not have.
        if (arg != check.cli_flag ||
            (request->command == CliCommand::record && !check.cli_record_flag))
            continue;
        request->checks[i] = true;
        // Kept apart from the checks themselves because the defaults switch checks on as well:
        // answer_cli_box and recording_of must still tell a --crc that was typed from one that was
        // filled in.
        request->checks_given = true;
        return true;
    }
    return false;
}

// One option of the command; false when the command has no such option.
bool take_option(const std::string& arg, CliRequest* request) {
    if (arg == "--force") {
        request->force = true;
        return true;
    }
    if (take_check_flag(arg, request))
        return true;
    if (request->command != CliCommand::compare && arg == "--no-recursion") {
        request->recursion = false;
        return true;
    }
    // What follows chooses a form of output for found changes. A recording prints none, so these
    // flags are unknown to it.
    if (request->command == CliCommand::record)
        return false;
    if (arg == "--json") {
        request->json = true;
        return true;
    }
    if (arg == "--summary") {
        request->summary = true;
        return true;
    }
    if (arg != "--null")
        return false;
    request->null = true;
    return true;
}

// --help or --version anywhere before a "--" answers the whole command line.
bool take_help_or_version(const std::vector<std::string>& args, CliRequest* request) {
    // The scan looks at plain arguments and knows nothing of option values, so "compare --report
    // --help" shows the help. It stops at "--" so that "run DIR -- ls --help" leaves the flag to
    // ls.
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg == "--help" || arg == "-h") {
            request->command = CliCommand::help;
            return true;
        }
        if (arg == "--version") {
            request->command = CliCommand::version;
            return true;
        }
    }
    return false;
}

// The command word, the first argument.
bool take_command(const std::vector<std::string>& args, CliRequest* request, std::string* error) {
    // Help and version are answered before this, so a line with nothing but --help does not end
    // here as a missing command.
    if (args.empty()) {
        *error = "no command given: record, compare or run";
        return false;
    }
    if (args[0] == "record") {
        request->command = CliCommand::record;
    } else if (args[0] == "compare") {
        request->command = CliCommand::compare;
    } else if (args[0] == "run") {
        request->command = CliCommand::run;
    } else {
        *error = "unknown command \"" + display_path(args[0]) + "\": record, compare or run";
        return false;
    }
    return true;
}

// At most one form of output in place of the list lines; a depth only for
// the summary.
bool one_output_form(const CliRequest& request, std::string* error) {
    // Each bool counts as 0 or 1, so --json with --summary gives 2 and is refused, while 0 stands
    // for the plain list lines. The test runs after all options are read, so their order on the
    // line does not matter.
    const int forms = request.json + request.null + request.summary;
    if (forms > 1) {
        *error = "only one of --json, --null and --summary can be given";
        return false;
    }
    // -1 means the depth was not given, so a given depth of 0 also needs --summary.
    if (request.summary_depth >= 0 && !request.summary) {
        *error = "--summary-depth needs --summary";
        return false;
    }
    return true;
}

// "--summary-depth N" or "--summary-depth=N"; false when arg is no such
// option or (with the message) when N is no number of levels.
bool take_summary_depth(const std::vector<std::string>& args, size_t* i, CliRequest* request,
                        bool* taken, std::string* error) {
    const std::string& arg = args[*i];
    *taken = arg == DEPTH_FLAG || arg.starts_with(std::string(DEPTH_FLAG) + "=");
    if (!*taken)
        return true;
    std::string value;
    if (arg == DEPTH_FLAG) {
        if (*i + 1 == args.size()) {
            *error = std::string(DEPTH_FLAG) + " needs the number of levels";
            return false;
        }
        // Moves the caller's index onto the value, so that the loop in take_options goes on behind
        // it and does not read the number as an operand.
        value = args[++*i];
    } else {
        // The added 1 steps over the "=": "--summary-depth=3" leaves "3". A longer word such as
        // "--summary-depths" matches neither spelling and ends as an unknown option.
        value = arg.substr(strlen(DEPTH_FLAG) + 1);
    }
    int depth = 0;
    bool number = !value.empty() && value.size() <= 6;
    for (const char c : value) {
        number = number && isdigit(static_cast<unsigned char>(c));
        depth = depth * 10 + (c - '0');
    }
    // Six digits reach up to 999999, so the length alone does not keep the bound: 100000 is taken
    // and 100001 refused. A sign is no digit, so "-1" is refused and cannot pass for the mark of a
    // depth not given.
    if (!number || depth > DEEPEST_SUMMARY) {
        *error = std::string(DEPTH_FLAG) + " needs a number of levels from 0 to " +
                 std::to_string(DEEPEST_SUMMARY) + ", not \"" + display_path(value) + "\"";
        return false;
    }
    request->summary_depth = depth;
    return true;
}

// An option that names a file, "--flag FILE" or "--flag=FILE", made
// absolute; false when arg is no such option or (with the message) when the
// file is missing.
bool take_file_option(const std::vector<std::string>& args, size_t* i, const char* flag,
                      const char* what, const char* cwd, std::string* out, bool* taken,
                      std::string* error) {
    const std::string& arg = args[*i];
    *taken = arg == flag || arg.starts_with(std::string(flag) + "=");
    if (!*taken)
        return true;
    std::string file;
    if (arg == flag) {
        if (*i + 1 == args.size()) {
            *error = std::string(flag) + " needs the " + what + "'s file name";
            return false;
        }
        // The next argument is the file name whatever it looks like: "--report --force" names a
        // file "--force" and does not set the force flag.
        file = args[++*i];
    } else {
        file = arg.substr(strlen(flag) + 1);
    }
    return absolute_path(file, cwd, what, out, error);
}

// The options after the command word, each where it stands, and the
// operands among them in their order. For run, what follows "--" is the
// command.
bool take_options(const std::vector<std::string>& args, const char* cwd, CliRequest* request,
                  std::vector<std::string>* operands, std::string* error) {
    bool options_end = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The take_ helpers with a taken flag return false only for an error. True means either
        // that the option was read or that arg is some other option, and taken tells these apart;
        // that is why each such call below is followed by a branch that tests it.
        bool taken = false;
        if (!options_end && arg == "--" && request->command == CliCommand::run) {
            // Everything behind the first "--" goes to the command untouched, later "--" arguments
            // included. "run DIR -- make -j 4" leaves DIR as the operand and "make", "-j", "4" as
            // the command line.
            request->command_line.assign(args.begin() + static_cast<long>(i) + 1, args.end());
            if (request->command_line.empty()) {
                *error = "run needs a command after \"--\"";
                return false;
            }
            return true;
        }
        // A lone "-" and an empty argument count as operands, as does everything after "--".
        // Operands may stand between options: "compare a.use --json" and "compare --json a.use"
        // read the same.
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            operands->push_back(arg);
        } else if (arg == "--") {
            // Reached for record and compare only, since run has returned above. It lets them take
            // a name that begins with a dash, as in "compare -- -old.use".
            options_end = true;
        } else if (request->command != CliCommand::record &&
                   !take_file_option(args, &i, REPORT_FLAG, "report", cwd, &request->report, &taken,
                                     error)) {
            return false;
        } else if (taken) {
            continue;
        } else if (request->command == CliCommand::run &&
                   !take_file_option(args, &i, KEEP_FLAG, "data file", cwd, &request->data_file,
                                     &taken, error)) {
            return false;
        } else if (taken) {
            // The path is already in data_file. keep records that the user chose it, on which
            // RunDataFile decides whether to use that path and leave the file in place at the end.
            request->keep = true;
        } else if (request->command != CliCommand::record &&
                   !take_summary_depth(args, &i, request, &taken, error)) {
            return false;
        } else if (taken) {
            continue;
        } else if (!take_option(arg, request)) {
            *error = args[0] + " has no option " + display_path(arg);
            return false;
        }
    }
    // For run, the "--" branch returns from inside the loop, so coming out of the loop means that
    // no "--" was given.
    if (request->command == CliCommand::run) {
        *error = "run needs \"--\" and a command after DIR";
        return false;
    }
    return true;
}

// The command's operands: record's DIR and DATAFILE, compare's DATAFILE.
bool take_operands(const std::vector<std::string>& operands, const std::string& command,
                   const char* cwd, CliRequest* request, std::string* error) {
    // True for record and for run, the two commands that name a directory to record.
    const bool recording = request->command != CliCommand::compare;
    const size_t wanted = request->command == CliCommand::record ? 2 : 1;
    const char* const operand_names = request->command == CliCommand::record ? "DIR and DATAFILE"
                                      : recording                            ? "DIR"
                                                                             : "DATAFILE";
    if (operands.size() != wanted) {
        *error = command + (operands.size() < wanted ? " needs " : " takes only ") + operand_names;
        // The first operand beyond the wanted number is named, which often shows a name with
        // spaces that the shell has split.
        if (operands.size() > wanted)
            *error += ": \"" + display_path(operands[wanted]) + "\" is one too many";
        return false;
    }
    if (recording) {
        if (operands[0].empty()) {
            *error = "an empty name is no directory";
            return false;
        }
        if (operands[0][0] != '/' && !cwd) {
            *error = "the directory " + display_path(operands[0]) +
                     " is a relative name, and the current directory cannot be found";
            return false;
        }
        // The "/" only stands in for a null cwd, from which no string_view may be made. A null cwd
        // gets this far only with an absolute operand, and for that cwd is not looked at.
        request->dir = absolute_start_directory(cwd ? cwd : "/", operands[0]);
        if (request->command == CliCommand::run)
            return true;
    }
    // back() is record's second operand and compare's only one. run has returned before this,
    // because its single operand is the directory and its data file comes from --keep or from the
    // tool's own directory.
    return absolute_path(operands.back(), cwd, "data file", &request->data_file, error);
}

} // namespace

// Collects the names of both paths on a stack and writes them out again with slashes. From cwd
// "/home/u", the directory "../x//y/." pushes home and u, drops u for "..", pushes x and y, passes
// over the empty name and the ".", and gives "/home/x/y/". The disk is not consulted, so "link/.."
// is the directory that holds the link, not the parent of its target.
std::string absolute_start_directory(std::string_view cwd, std::string_view dir) {
    // The views point into cwd and dir, so no name is copied until the result is built.
    std::vector<std::string_view> names;
    const auto add_names = [&names](std::string_view path) {
        while (!path.empty()) {
            const size_t slash = path.find('/');
            const std::string_view name = path.substr(0, slash);
            if (name == "..") {
                // At the root there is nothing to drop, so "/../a" gives "/a/".
                if (!names.empty())
                    names.pop_back();
            } else if (!name.empty() && name != ".") {
                names.push_back(name);
            }
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        }
    };
    if (!dir.starts_with('/'))
        add_names(cwd);
    add_names(dir);
    std::string result = "/";
    for (const std::string_view name : names)
        result.append(name).append("/");
    return result;
}

// Starts from a fresh request, so nothing of an earlier parse stays. On false the request may be
// partly filled and only the error is of use. The order matters: the command must be known before
// its options are read, and the operands can be counted only once all options are taken out.
bool parse_cli_arguments(const std::vector<std::string>& args, const char* cwd, CliRequest* request,
                         std::string* error) {
    *request = CliRequest{};
    if (take_help_or_version(args, request))
        return true;
    std::vector<std::string> operands;
    if (!take_command(args, request, error) ||
        !take_options(args, cwd, request, &operands, error) || !one_output_form(*request, error) ||
        !take_operands(operands, args[0], cwd, request, error))
        return false;
    // run's --crc alone asks for CRCs beside the default checks.
    if (request->command == CliCommand::run) {
        // "run --crc DIR -- make" thus compares by every check, while "run --crc --size" compares
        // by those two alone. checks_given stays true in both, which is what makes recording_of
        // ask for CRCs.
        bool others = false;
        for (int i = 0; i < CHECK_COUNT; ++i)
            others = others || (i != CHECK_CRC && request->checks[i]);
        if (!others && request->checks[CHECK_CRC])
            for (bool& check : request->checks)
                check = true;
    }
    // For run, too, this switches the CRC check on, but checks_given stays false, so the recording
    // is made without CRCs and the comparison goes on without them.
    if (request->command != CliCommand::record && !request->checks_given) {
        // The default checks; crc only where the data file holds CRCs, which
        // the question about a file without them then settles.
        for (bool& check : request->checks)
            check = true;
    }
    return true;
}

// The flags, defaults and exit statuses are written out here by hand. A change to the option
// parsing above or to the statuses of run_stage has to be made in this text as well.
std::string cli_help_text() {
    return "Usage: korvalin-cli record [--crc] [--no-recursion] [--force] DIR DATAFILE\n"
           "       korvalin-cli compare [--new] [--deleted] [--time] [--date] [--size] [--crc]\n"
           "                            [--report FILE] [--force] [--null | --json |\n"
           "                            --summary [--summary-depth N]] DATAFILE\n"
           "       korvalin-cli run [--crc] [--no-recursion] [--new] [--deleted] [--time]\n"
           "                        [--date] [--size] [--report FILE] [--force]\n"
           "                        [--keep DATAFILE] [--null | --json |\n"
           "                        --summary [--summary-depth N]] DIR -- COMMAND [ARG...]\n"
           "       korvalin-cli --help | --version\n"
           "\n"
           "Records a directory tree into a data file, and later tells which of its files\n"
           "are new, deleted or changed: RECORD 1 and COMPARE to 1 of the Korvalin window,\n"
           "with flags in place of its boxes and questions.\n"
           "\n"
           "record     writes DATAFILE for the tree under DIR: one line per file with its\n"
           "           DOS time, date and size\n"
           "  --crc           and a CRC-32 of its contents\n"
           "  --no-recursion  only DIR's own files, not its subdirectories\n"
           "  --force         replaces DATAFILE when it exists\n"
           "\n"
           "compare    walks the tree recorded in DATAFILE again and prints one line per\n"
           "           new, deleted or changed file, as the results list shows it\n"
           "  --new --deleted --time --date --size --crc\n"
           "                  the checks to make; without any: new, deleted, time, date\n"
           "                  and size, and crc when DATAFILE holds CRCs\n"
           "  --report FILE   writes the results report to FILE, as \"To File\" does\n"
           "  --force         replaces FILE when it exists\n"
           "  --null          prints for each line its kind (New, Deleted, CRC/Time/Size,\n"
           "                  ...), a tab and the file's real path, ended by a NUL byte\n"
           "  --json          prints for each change a JSON object on a line: kind, path,\n"
           "                  path_escaped, checks, before and after (size, mtime,\n"
           "                  dos_time, dos_date, crc)\n"
           "  --summary       prints in place of the lines a table of the 20 folders with\n"
           "                  the most changes: new, deleted, changed, bytes; then a total\n"
           "  --summary-depth N\n"
           "                  groups by the folders N levels below the start directory\n"
           "                  (2 when not given); a file higher up counts in its folder\n"
           "\n"
           "run        records DIR, runs COMMAND, then compares and prints as compare does:\n"
           "           what COMMAND changed; takes the flags of record and compare\n"
           "  --keep DATAFILE keeps the data file there; else it is made in a directory\n"
           "                  of the tool's own in $TEMP (else $TMPDIR, $XDG_RUNTIME_DIR,\n"
           "                  /tmp) and removed: about 100 MB for a million files\n"
           "           COMMAND's own status is told on standard error, never returned.\n"
           "           With --null, --json or --summary its standard output goes to\n"
           "           standard error. Ctrl-C while COMMAND runs reaches COMMAND, and\n"
           "           the comparison is made.\n"
           "\n"
           "Progress is shown on standard error when it is a terminal. Ctrl-C, SIGTERM\n"
           "and SIGHUP cancel: a recording ends after a complete line and removes its\n"
           "unfinished data file, as it does when the file cannot be written whole; a\n"
           "comparison prints what it found so far. After Ctrl-C or SIGHUP a CRC being\n"
           "computed is finished first; SIGTERM, or Ctrl-C a second time, stops at once\n"
           "and abandons it. No file of the tree is ever deleted, and the window's\n"
           "settings file is neither read nor written.\n"
           "\n"
           "Exit status: compare and run 0 when nothing changed, 1 when something changed;\n"
           "record 0; 2 on an error, or when a part of the tree could not be read (what\n"
           "was found is printed, a data file kept); 128+N when signal N cancelled the\n"
           "run (130 for Ctrl-C, 143 for SIGTERM).\n";
}

std::string cli_version_text() {
    return std::string("korvalin-cli ") + program_version.file_version + "\n";
}

std::vector<SettingValue> cli_settings(const CliRequest& request) {
    std::vector<SettingValue> values;
    // Checks that are off are written too, as "0". For a recording only the CRC entry can be "1",
    // since record accepts no other check and gets no defaults.
    for (int i = 0; i < CHECK_COUNT; ++i)
        values.push_back({CHECKS[i].settings_key, request.checks[i] ? "1" : "0"});
    values.push_back({SETTINGS_KEYS[SETTING_RECURSION].key, request.recursion ? "1" : "0"});
    values.push_back({SETTINGS_KEYS[SETTING_FINISH_SOUND].key, "0"});
    return values;
}

// Called from the reply hook in cli_plan for each box. failed makes the stage end with status 2
// unless a signal or a closed output decides first. unread marks the milder failure: when it is
// the only kind in the recording of run, the command is still run and compared.
CliBoxAnswer answer_cli_box(const CliRequest& request, std::string_view text, UINT style) {
    CliBoxAnswer a;
    // The style also carries bits for the icon and the default button; the mask leaves the kind of
    // buttons alone.
    switch (style & MB_TYPEMASK) {
    case MB_YESNO:
        // Recording: whether CRCs may take their time; --crc said so.
        // Comparing: whether to go on without the CRCs the file does not hold.
        a.answer = IDYES;
        // Only a --crc that was typed turns the missing CRCs into an error. With the default
        // checks the answer stays yes, and the comparison does without them.
        if (request.command == CliCommand::compare && request.checks_given &&
            request.checks[CHECK_CRC]) {
            a.answer = IDNO;
            a.told = {display_path(request.data_file) +
                      ": holds no CRCs: it was recorded without them"};
            a.failed = true;
        }
        return a;
    case MB_OKCANCEL: {
        // Whether to replace an existing file: the data file or the report.
        a.answer = IDOK;
        if (request.force)
            return a;
        // run gets here as record or as compare, because recording_of and comparison_of set the
        // command of each stage. The box in a recording is therefore about the data file, in a
        // comparison about the report.
        const std::string& file =
            request.command == CliCommand::record ? request.data_file : request.report;
        a.answer = IDCANCEL;
        a.told = {display_path(file) + ": exists, and is replaced only with --force"};
        a.failed = true;
        return a;
    }
    case MB_OK:
        // Neither told nor failed, so a comparison that finds nothing can end with status 0.
        if (text == NO_CHANGES_TEXT)
            return a;
        // The run tells what became of the unfinished data file.
        if (text == UNFINISHED_DATA_FILE_TEXT)
            return a;
        a.failed = true;
        // A part of the tree that could not be read fails the command too, as
        // in diff -r: what was found is printed all the same.
        if (text == format_walk_gaps(current_walk_gaps())) {
            // Set beside failed, so that cli_plan does not count this box as another kind of
            // failure.
            a.unread = true;
            a.told = walk_gap_messages(current_walk_gaps(), Settings.startdir);
        } else if (text == INVALID_FILE_TEXT) {
            a.told = {display_path(request.data_file) + ": not a data file"};
        } else if (text == DATA_FILE_NO_GOOD_TEXT) {
            // 0 means that no system error is known; the message then ends without a reason.
            const int error = data_file_write_error();
            a.told = {display_path(request.data_file) + ": cannot be written" +
                      (error ? std::string(": ") + strerror(error) : "")};
        } else {
            a.told = {cli_message_line(text)};
        }
        return a;
    }
    // A box with other buttons has no flag that answers it, so it is cancelled, told and counted
    // as a failure.
    a.answer = IDCANCEL;
    a.told = {cli_message_line(text)};
    a.failed = true;
    return a;
}

// For example, "The report", "/tmp/r.txt", "exists already." and "It is kept." on four lines
// become "/tmp/r.txt: exists already; it is kept".
std::string cli_message_line(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t at = 0;;) {
        const size_t end = text.find('\n', at);
        // On the last line end is npos; the length is then far too large, and substr cuts it to
        // what is left. An empty text gives one empty line, so lines is never empty.
        lines.push_back(text.substr(at, end - at));
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    std::string line;
    size_t first = 0;
    // More than two lines are required so that something is left to say after the path.
    if (lines.size() > 2 && lines[0].starts_with("The ") && lines[1].starts_with('/')) {
        line.append(lines[1]).append(": ");
        first = 2;
    }
    for (size_t i = first; i < lines.size(); ++i) {
        std::string_view next = lines[i];
        if (i > first) {
            // A line after a colon continues it even when it begins with a capital, and is joined
            // by a space. The cast is needed because isupper is undefined for the negative values
            // a plain char can have.
            const bool sentence = !line.ends_with(':') && !next.empty() &&
                                  isupper(static_cast<unsigned char>(next[0]));
            if (sentence && (line.ends_with('.') || line.ends_with('!')))
                line.pop_back();
            line.append(sentence ? "; " : " ");
            // "The earlier report ..." goes on as "the earlier report ...".
            if (sentence && next.size() > 1 && islower(static_cast<unsigned char>(next[1]))) {
                // The capital is lowered only before a small letter, so "CRC" stays as it is, and
                // so does a single "A" followed by a space.
                line.push_back(static_cast<char>(tolower(static_cast<unsigned char>(next[0]))));
                next.remove_prefix(1);
            }
        }
        line.append(next);
    }
    if (line.ends_with('.') || line.ends_with('!'))
        line.pop_back();
    return line;
}

std::string cli_results_output(const CliRequest& request, const ListLines& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The line as the results list shows it. The real path comes from lines.name instead,
        // because the shown text need not hold the file name's exact bytes.
        const std::string text = lines.text(i);
        if (!request.null) {
            // A line without a file name is printed here but left out with --null, where each
            // record must have a path.
            out.append(text).append("\n");
        } else if (!lines.name(i).empty()) {
            // The kind word, "CRC/Time/Size" of "CRC/Time/Size: ".
            out.append(text, 0, text.find(": ")).append("\t").append(lines.name(i)).push_back('\0');
        }
    }
    return out;
}
