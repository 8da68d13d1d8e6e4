// korvalin-cli: RECORD 1 and COMPARE to 1 from a terminal or a script. See
// korvalin-cli --help and resources/package/korvalin-cli.1.
#include "app/cli.h"
#include "platform/console/cli_run.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    // A file-size limit then makes the write fail, which is told like a full
    // disk, instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    char cwd[PATH_MAX];
    const bool have_cwd = getcwd(cwd, sizeof cwd) != nullptr;
    CliRequest request;
    std::string error;
    if (!parse_cli_arguments(std::vector<std::string>(argv + 1, argv + argc),
                             have_cwd ? cwd : nullptr, &request, &error)) {
        fprintf(stderr, "korvalin-cli: %s\nTry 'korvalin-cli --help'.\n", error.c_str());
        return 2;
    }
    if (request.command == CliCommand::help || request.command == CliCommand::version) {
        const std::string text =
            request.command == CliCommand::help ? cli_help_text() : cli_version_text();
        return fwrite(text.data(), 1, text.size(), stdout) == text.size() && fflush(stdout) == 0
                   ? 0
                   : 2;
    }
    console::ConsoleBackend backend(STDOUT_FILENO, STDERR_FILENO);
    return run_cli(request, backend);
}
