#include "app/cli_run.h"

#include "common/globals.h"
#include "compare/changes_file.h"
#include "compare/compare_run.h"
#include "dialogs/dialog_procs.h"
#include "files/directories.h"
#include "platform/console/command_run.h"
#include "record/record_run.h"
#include "record/walk_gaps.h"
#include "resources/resource.h"
#include "resources/resources.h"
#include "results/change_json.h"
#include "results/change_summary.h"
#include "text/display_path.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char PROGRAM[] = "korvalin-cli";

// The tool's own directory for one command, made in the temporary directory:
// it holds the changes file, named in $TEMP while the comparison lasts, and
// run's data file, so that runs side by side, or beside the window, never
// meet.
class PrivateTemp {
  public:
    // false, with the reason, when it cannot be made.
    bool make(std::string* error) {
        const std::string changes = changes_file_path();
        const std::string base = changes.substr(0, changes.size() - strlen(CHANGES_FILE_NAME));
        int why = 0;
        if (!make_private_directory(base + PROGRAM + ".", &dir_, &why)) {
            *error = display_path(base) +
                     ": no directory for the changes file can be made: " + strerror(why);
            return false;
        }
        return true;
    }
    const std::string& dir() const { return dir_; }
    // The changes file goes here from now on.
    void point_temp() {
        if (const char* temp = getenv("TEMP"))
            earlier_ = temp;
        setenv("TEMP", dir_.c_str(), 1);
        pointed_ = true;
    }
    // Removes the directory, and a changes file a failed run left in it.
    ~PrivateTemp() {
        if (dir_.empty())
            return;
        remove_private_directory(dir_, CHANGES_FILE_NAME);
        if (!pointed_)
            return;
        if (earlier_)
            setenv("TEMP", earlier_->c_str(), 1);
        else
            unsetenv("TEMP");
    }

  private:
    std::string dir_;
    std::optional<std::string> earlier_;
    bool pointed_ = false;
};

// The start directory must be a directory (a link to one will do).
bool start_directory_is_there(const CliRequest& request, std::string* error) {
    if (request.dir.size() >= sizeof Settings.startdir) {
        *error = display_path(request.dir) + ": is longer than a path can be";
        return false;
    }
    const int found = directory_status(request.dir);
    if (found == 0)
        return true;
    WalkGaps gaps;
    gaps.start = request.dir;
    gaps.start_error = found;
    *error = walk_gap_messages(gaps, request.dir).front();
    return false;
}

// What is ready before the window opens: a recording's start directory is
// there, a comparison has its changes file's private directory in $TEMP.
bool ready_to_run(const CliRequest& request, PrivateTemp* temp, std::string* error) {
    if (request.command == CliCommand::record)
        return start_directory_is_there(request, error);
    if (!temp->make(error))
        return false;
    temp->point_temp();
    return true;
}

// What the run came to, as the plan's hooks saw it.
struct CliOutcome {
    bool failed = false;
    bool other_failure = false; // a failure other than a part of the tree not read
    bool failed_output = false; // standard output's failure was told
    bool started = false;       // the main window has its start directory
    bool results_shown = false;
};

// Standard output's failure is told once; a reader gone is no failure.
void note_output_failure(console::ConsoleBackend& backend, CliOutcome* outcome) {
    if (outcome->failed_output || backend.out_error() == 0 || backend.out_error() == EPIPE)
        return;
    outcome->failed_output = true;
    outcome->failed = true;
    backend.tell(std::string("standard output: cannot be written: ") +
                 strerror(backend.out_error()));
}

// A dialog waits for its next press: the main window of a recording takes the
// start directory first, the results dialog's lines go to standard output.
void dialog_waits(const CliRequest& request, console::ConsoleBackend& backend, CliOutcome* outcome,
                  layer::Dialog* dialog) {
    if (request.command == CliCommand::record && !outcome->started &&
        strcmp(dialog->source->name, "DIALOG_1") == 0) {
        // As the chooser sets it, so that a name of any bytes will do.
        outcome->started = true;
        memcpy(Settings.startdir, request.dir.c_str(), request.dir.size() + 1);
    }
    if (strcmp(dialog->source->name, "DIALOG_3") != 0 || outcome->results_shown)
        return;
    // The results dialog, as it opens.
    outcome->results_shown = true;
    const layer::Control* list = layer::find_control(dialog, IDC_RESULTS_LIST);
    // With --json the lines went out as the comparison found them; with
    // --summary the table goes out at the end.
    if (!list || request.json || request.summary ||
        (backend.write_out(cli_results_output(request, list->items)) && backend.flush_out()))
        return;
    // A reader gone ends the output quietly; the report is written all the
    // same.
    note_output_failure(backend, outcome);
}

// What the console backend does in the window's place: presses the run
// button and then Exit, gives the data file and the report to the pickers,
// answers the boxes by the flags and takes a cancel signal as a press of the
// run button. The hooks note what they see in *outcome.
console::ConsolePlan cli_plan(const CliRequest& request, console::ConsoleBackend& backend,
                              CliOutcome* outcome) {
    const bool recording = request.command == CliCommand::record;
    const int run_button = recording ? IDC_MAIN_RECORD : IDC_MAIN_COMPARE;
    const int16_t run_state = recording ? RUN_RECORDING : RUN_COMPARING;
    console::ConsolePlan plan;
    plan.program = PROGRAM;
    plan.status_line_id = IDC_MAIN_STATUS;
    plan.presses["DIALOG_1"] = {run_button, IDC_MAIN_EXIT};
    plan.presses["DIALOG_3"] = {IDC_RESULTS_BACK};
    plan.picks = {request.data_file};
    if (!request.report.empty()) {
        plan.presses["DIALOG_3"].push_front(IDC_RESULTS_TO_FILE);
        plan.picks.push_back(request.report);
    }
    plan.reply = [&request, outcome](const char* text, const char*, UINT style) {
        const CliBoxAnswer a = answer_cli_box(request, text, style);
        outcome->other_failure = outcome->other_failure || (a.failed && !a.unread);
        outcome->failed = outcome->failed || a.failed;
        return console::BoxReply{a.answer, a.told};
    };
    plan.waits = [&request, &backend, outcome](layer::Dialog* dialog) {
        dialog_waits(request, backend, outcome, dialog);
        return true;
    };
    plan.cancel = [run_button, run_state] {
        // Only a running stage takes the press as its cancel.
        if (RunState != run_state)
            return false;
        layer::user_pressed(layer::dialog_of(main_window), run_button);
        return true;
    };
    return plan;
}

// Runs the main window over the backend with the request's settings held in
// memory: the program entry without its instance lock and without saving the
// settings at the end. The signal that cancelled the run, 0 when none did;
// nothing when the settings could not be set (told).
std::optional<int> run_main_window(const CliRequest& request, console::ConsoleBackend& backend,
                                   CliOutcome* outcome) {
    KeepProfilesInMemory(TRUE);
    const std::vector<SettingValue> settings = cli_settings(request);
    if (!write_settings(settings.data(), settings.size())) {
        KeepProfilesInMemory(FALSE);
        backend.tell(cli_message_line(GetProfileError()));
        return std::nullopt;
    }
    console::catch_cancel_signals();
    layer::set_backend(&backend);
    instance_handle = program_instance();
    DialogBox(instance_handle, "DIALOG_1", nullptr, main_dialog_proc);
    layer::set_backend(nullptr);
    KeepProfilesInMemory(FALSE);
    if (!backend.flush_out())
        note_output_failure(backend, outcome);
    const int signal_number = console::caught_signal();
    console::release_cancel_signals();
    return signal_number;
}

// An interrupted recording, or one whose data file could not be written
// whole, leaves no half of a data file behind. (The window keeps what it
// wrote.)
void tell_unfinished_data_file(const CliRequest& request, console::ConsoleBackend& backend) {
    const UnfinishedDataFile unfinished = remove_unfinished_data_file();
    const int why = errno;
    const std::string file = display_path(request.data_file);
    if (unfinished == UnfinishedDataFile::removed)
        backend.tell(file + ": not finished, removed");
    else if (unfinished == UnfinishedDataFile::left)
        backend.tell(file + ": not finished, and not removed: " +
                     (why ? strerror(why) : "another file has taken its name"));
}

// One stage, a recording or a comparison, through the main window: its exit
// status, and whether a part of the tree not read is all that failed it.
struct StageEnd {
    int status = 0;
    bool unread_only = false;
};

StageEnd run_stage(const CliRequest& request, console::ConsoleBackend& backend) {
    CliOutcome outcome;
    backend.set_plan(cli_plan(request, backend, &outcome));
    if (request.json)
        watch_compared_changes([&backend, &outcome](const ComparedChange& change) {
            if (!backend.write_out(change_json_line(change)))
                note_output_failure(backend, &outcome);
        });
    // The start directory is the data file's, known once the comparison runs.
    std::optional<ChangeSummary> summary;
    if (request.summary)
        watch_compared_changes([&request, &summary](const ComparedChange& change) {
            if (!summary)
                summary.emplace(Settings.startdir, request.summary_depth < 0
                                                       ? DEFAULT_SUMMARY_DEPTH
                                                       : request.summary_depth);
            summary->add(change);
        });
    const std::optional<int> signal_number = run_main_window(request, backend, &outcome);
    watch_compared_changes({});
    // What was found is counted, a cancelled comparison's too.
    if (summary && !(backend.write_out(summary->table()) && backend.flush_out()))
        note_output_failure(backend, &outcome);
    if (!signal_number)
        return {2};
    if (request.command == CliCommand::record)
        tell_unfinished_data_file(request, backend);
    if (*signal_number)
        return {128 + *signal_number};
    if (backend.out_error() == EPIPE)
        return {128 + SIGPIPE};
    if (outcome.failed)
        return {2, !outcome.other_failure && !outcome.failed_output};
    return {outcome.results_shown ? 1 : 0};
}

// The name run's data file has in the tool's directory.
constexpr char RUN_DATA_FILE_NAME[] = "before.use";

// The data file of run from its recording to its end: kept at the path
// --keep names, else removed at the end.
class RunDataFile {
  public:
    RunDataFile(const CliRequest& request, const PrivateTemp& temp)
        : path_(request.keep ? request.data_file : temp.dir() + "/" + RUN_DATA_FILE_NAME),
          keep_(request.keep) {}
    ~RunDataFile() {
        if (!keep_)
            unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    // Removed even when it was to be kept: no comparison was made with it.
    void remove() {
        unlink(path_.c_str());
        keep_ = true;
    }

  private:
    std::string path_;
    bool keep_;
};

// The recording of run: record's request for DIR, with CRCs when --crc asks
// for them.
CliRequest recording_of(const CliRequest& request, const std::string& data_file) {
    CliRequest recording;
    recording.command = CliCommand::record;
    recording.force = request.force;
    recording.data_file = data_file;
    recording.recursion = request.recursion;
    recording.dir = request.dir;
    recording.checks[CHECK_CRC] = request.checks_given && request.checks[CHECK_CRC];
    return recording;
}

// The comparison of run: compare's request for the data file.
CliRequest comparison_of(const CliRequest& request, const std::string& data_file) {
    CliRequest comparison = request;
    comparison.command = CliCommand::compare;
    comparison.data_file = data_file;
    comparison.command_line.clear();
    comparison.keep = false;
    return comparison;
}

// korvalin-cli run: records, runs the command, compares. The command's own
// status is told, never returned.
int record_run_and_compare(const CliRequest& request, console::ConsoleBackend& backend) {
    std::string error;
    PrivateTemp temp;
    if (!start_directory_is_there(request, &error) || !temp.make(&error)) {
        backend.tell(error);
        return 2;
    }
    RunDataFile data_file(request, temp);
    const StageEnd recorded = run_stage(recording_of(request, data_file.path()), backend);
    if (recorded.status != 0 && !recorded.unread_only)
        return recorded.status;
    struct stat written;
    if (stat(data_file.path().c_str(), &written) != 0) {
        backend.tell(display_path(data_file.path()) + ": cannot be read: " + strerror(errno));
        return 2;
    }

    const std::string command = display_path(request.command_line.front());
    const console::CommandEnd end =
        console::run_command(request.command_line, request.null || request.json || request.summary);
    if (end.start_error) {
        backend.tell(command + ": cannot be run: " + strerror(end.start_error));
        data_file.remove();
        return 2;
    }
    if (end.killed_by || end.exit_status)
        backend.tell(command + " " + console::command_end_text(end));
    if (end.stopping_signal)
        return 128 + end.stopping_signal;

    temp.point_temp();
    const FileIdentity own{static_cast<uint64_t>(written.st_dev),
                           static_cast<uint64_t>(written.st_ino)};
    compare_passes_over(&own);
    const StageEnd compared = run_stage(comparison_of(request, data_file.path()), backend);
    compare_passes_over(nullptr);
    return recorded.status != 0 && compared.status < 2 ? 2 : compared.status;
}

} // namespace

int run_cli(const CliRequest& request, console::ConsoleBackend& backend) {
    // Each stage sets its own plan; what is told before the first names the
    // program all the same.
    console::ConsolePlan named;
    named.program = PROGRAM;
    backend.set_plan(named);
    if (request.command == CliCommand::run)
        return record_run_and_compare(request, backend);
    PrivateTemp temp;
    std::string error;
    if (!ready_to_run(request, &temp, &error)) {
        backend.tell(error);
        return 2;
    }
    return run_stage(request, backend).status;
}

int ConsoleMain(int argc, char** argv) {
    const std::string cwd = current_directory();
    CliRequest request;
    std::string error;
    if (!parse_cli_arguments(std::vector<std::string>(argv + 1, argv + argc),
                             cwd.empty() ? nullptr : cwd.c_str(), &request, &error)) {
        fprintf(stderr, "%s: %s\nTry '%s --help'.\n", PROGRAM, error.c_str(), PROGRAM);
        return 2;
    }
    if (request.command == CliCommand::help || request.command == CliCommand::version) {
        const std::string text =
            request.command == CliCommand::help ? cli_help_text() : cli_version_text();
        return fwrite(text.data(), 1, text.size(), stdout) == text.size() && fflush(stdout) == 0
                   ? 0
                   : 2;
    }
    console::ConsoleBackend backend(fileno(stdout), fileno(stderr));
    return run_cli(request, backend);
}
