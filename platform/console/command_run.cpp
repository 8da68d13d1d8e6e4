/*
 * Starts a command with posix_spawnp, waits for it and records how it ended, with the tool's own
 * signal handling altered for the length of the call. CommandSignals alters it on construction and
 * must exist before the spawn, because the actions it saved decide which signals the child has
 * reset to default; its destructor restores them on each return. The handler only leaves a number
 * in passed_signal, which the wait loop reads and sends to the child. That variable and the signal
 * actions belong to the whole process, so two calls must not overlap.
 */
#include "platform/console/command_run.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace console {
namespace {

constexpr int IGNORED_SIGNALS[] = {SIGINT, SIGQUIT};
constexpr int PASSED_SIGNALS[] = {SIGTERM, SIGHUP};

std::atomic<int> passed_signal{0};
// A handler that had to take a lock could wait forever for the very code it interrupted.
static_assert(std::atomic<int>::is_always_lock_free);

// Stores only over 0, so the first signal stays: SIGTERM followed by SIGHUP leaves SIGTERM.
void note_passed_signal(int number) {
    int none = 0;
    passed_signal.compare_exchange_strong(none, number);
}

// The tool's signal handling while the command runs, and what it was before.
class CommandSignals {
  public:
    CommandSignals() {
        passed_signal = 0;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (size_t i = 0; i < std::size(IGNORED_SIGNALS); ++i)
            sigaction(IGNORED_SIGNALS[i], &ignore, &earlier_ignored_[i]);
        // No SA_RESTART: the wait is interrupted, so the signal is passed on.
        struct sigaction note {};
        note.sa_handler = note_passed_signal;
        sigemptyset(&note.sa_mask);
        for (size_t i = 0; i < std::size(PASSED_SIGNALS); ++i)
            sigaction(PASSED_SIGNALS[i], &note, &earlier_passed_[i]);
        // An ignored SIGCHLD, handed down by the tool's parent, would leave
        // nothing to wait for.
        struct sigaction child {};
        child.sa_handler = SIG_DFL;
        sigemptyset(&child.sa_mask);
        sigaction(SIGCHLD, &child, &earlier_child_);
    }
    ~CommandSignals() {
        for (size_t i = 0; i < std::size(IGNORED_SIGNALS); ++i)
            sigaction(IGNORED_SIGNALS[i], &earlier_ignored_[i], nullptr);
        for (size_t i = 0; i < std::size(PASSED_SIGNALS); ++i)
            sigaction(PASSED_SIGNALS[i], &earlier_passed_[i], nullptr);
        sigaction(SIGCHLD, &earlier_child_, nullptr);
    }
    // The signals that the command gets with their default handling: all
    // but those the tool was started with ignoring, which stay ignored.
    sigset_t defaults() const {
        // Ignoring survives exec, and the constructor has just made SIGINT and SIGQUIT ignored;
        // without this set Ctrl-C would not end the command.
        sigset_t set;
        sigemptyset(&set);
        for (size_t i = 0; i < std::size(IGNORED_SIGNALS); ++i)
            if (earlier_ignored_[i].sa_handler != SIG_IGN)
                sigaddset(&set, IGNORED_SIGNALS[i]);
        for (size_t i = 0; i < std::size(PASSED_SIGNALS); ++i)
            if (earlier_passed_[i].sa_handler != SIG_IGN)
                sigaddset(&set, PASSED_SIGNALS[i]);
        return set;
    }

  private:
    struct sigaction earlier_ignored_[std::size(IGNORED_SIGNALS)];
    struct sigaction earlier_passed_[std::size(PASSED_SIGNALS)];
    struct sigaction earlier_child_;
};

} // namespace

CommandEnd run_command(const std::vector<std::string>& command_line, bool output_to_error) {
    CommandEnd end;
    // Borrows the strings of command_line, which must hold at least the program's name, since
    // argv[0] is what gets searched for.
    std::vector<char*> argv;
    for (const std::string& arg : command_line)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const CommandSignals signals;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output_to_error)
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    const sigset_t defaults = signals.defaults();
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    end.start_error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (end.start_error)
        return end;

    int status = 0;
    bool passed = false;
    for (;;) {
        // A signal noted during the spawn goes out here before the first wait; later ones arrive
        // through EINTR. One signal is sent at most.
        if (!passed && passed_signal != 0) {
            kill(pid, passed_signal);
            passed = true;
        }
        if (waitpid(pid, &status, 0) == pid)
            break;
        if (errno != EINTR) {
            end.start_error = errno;
            return end;
        }
    }
    // Set even when the command handles the signal and exits normally: SIGTERM can go with
    // exit_status 0.
    end.stopping_signal = passed_signal;
    if (WIFSIGNALED(status))
        end.killed_by = WTERMSIG(status);
    else
        end.exit_status = WEXITSTATUS(status);
    return end;
}

// Looks only at killed_by and exit_status, so callers check start_error first; a failed start
// would read "exited with 0".
std::string command_end_text(const CommandEnd& end) {
    if (!end.killed_by)
        return "exited with " + std::to_string(end.exit_status);
    const char* name = sigabbrev_np(end.killed_by);
    return "killed by " +
           (name ? std::string("SIG") + name : "signal " + std::to_string(end.killed_by));
}

} // namespace console
