// The command that korvalin-cli run runs between its recording and its
// comparison, as a shell runs a command in the foreground.
#pragma once

#include <string>
#include <vector>

namespace console {

struct CommandEnd {
    int start_error = 0; // the errno when it could not be started; nothing else is set then
    int exit_status = 0; // when it exited
    int killed_by = 0;   // the signal that ended it, else 0
    // SIGTERM or SIGHUP that reached the tool while the command ran, passed on
    // to the command; else 0.
    int stopping_signal = 0;
};

// Runs command_line[0] (searched in PATH) with the tool's standard input,
// output and error and its environment, and waits for it. With
// output_to_error its standard output is the tool's standard error. While it
// runs the tool ignores Ctrl-C and SIGQUIT, which the terminal sends to the
// command too; the command gets them with the handling the tool was started
// with.
CommandEnd run_command(const std::vector<std::string>& command_line, bool output_to_error);

// "exited with 3" or "killed by SIGKILL".
std::string command_end_text(const CommandEnd& end);

} // namespace console
