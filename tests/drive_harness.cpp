/*
 * Gives each test a private directory tree and environment, and runs the program in it in one of
 * two ways. run_program plays a script inside the test's own process through run_with, which
 * installs the backend and clears the program's global state if the script fails. drive starts a
 * separate process through start_drive and start_child, with the limits, user and descriptors a
 * test asks for, and wait_drive collects its output before its exit status. run_as_plain_user
 * instead forks the test itself, for a body that must not run as root. The other functions make or
 * remove files, sockets and terminals for these runs.
 */
#include "tests/drive_harness.h"

#include "common/globals.h"
#include "common/run_control.h"
#include "platform/platform.h"
#include "resources/resources.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <gtest/gtest-spi.h>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. start_child copies the list for its children.
extern char** environ;

namespace drive {
namespace {

// Restored after each test; HOME and the read-ahead's two only for the tests
// that set them.
const char* const PRIVATE_VARIABLES[] = {
    "XDG_CONFIG_HOME",  "XDG_RUNTIME_DIR",     "TEMP", "TMPDIR", "TZ", "HOME",
    "KORVALIN_THREADS", "KORVALIN_ROUND_TRIPS"};

// A failure is recorded but does not stop the caller. A directory that already exists counts as
// one too, as mkdir reports it as an error.
void make_directory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0)
        ADD_FAILURE() << "cannot make " << path << ": " << strerror(errno);
}

// Removes name in the directory dir_fd and everything below it, even where a
// test took the permissions away or made paths longer than the system takes.
void remove_at(int dir_fd, const char* name) {
    struct stat st;
    // A link is looked at itself, so it is unlinked below and its target stays. A name that is not
    // there is no error.
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        unlinkat(dir_fd, name, 0);
        return;
    }
    // Has to come before openat: a directory of mode 0 could not be opened, and without write
    // permission its entries could not be removed.
    fchmodat(dir_fd, name, 0700, 0);
    const int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // fdopendir takes over fd, so closedir closes it; the branch below closes it only when no
    // stream was made.
    if (DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr) {
        // All names are read before the first is removed, as changing a directory during readdir
        // may skip entries.
        std::vector<std::string> names;
        while (const dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        // Goes down by descriptor and single name, so the path handed to the system never grows.
        // One descriptor stays open for each level.
        for (const std::string& below : names)
            remove_at(dirfd(dir), below.c_str());
        closedir(dir);
    } else if (fd >= 0) {
        close(fd);
    }
    unlinkat(dir_fd, name, AT_REMOVEDIR);
}

// Everything that is left to read from both pipes, until both are closed.
void drain(int out_fd, int err_fd, std::string* out, std::string* err) {
    // Both pipes are watched together. Reading one to its end first could hang: the child would
    // block on the other once that was full, and never close the first.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {out, err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll ignores a negative descriptor, so a finished pipe, set to -1 below, takes no
            // further part.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file comes only when every writer is gone, including processes the child
                // started that still hold the pipe. A read error other than EINTR ends the pipe in
                // the same way. Both descriptors are closed here, not by the caller.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

} // namespace

void DriveTest::SetUp() {
    // Saved before anything can fail, as TearDown runs even if an ASSERT below ends SetUp. An
    // unset variable is kept as nullopt, apart from one set to an empty text.
    for (const char* name : PRIVATE_VARIABLES) {
        const char* value = getenv(name);
        saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // mkdtemp writes the name it found over the X's, so this must be a writable array. root is set
    // only after success; TearDown takes an empty root to mean there is nothing to remove.
    char pattern[] = "/tmp/korvalin-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr) << strerror(errno);
    root = pattern;
    config_dir = root + "/config";
    runtime_dir = root + "/runtime";
    temp_dir = root + "/temp";
    make_directory(config_dir);
    make_directory(runtime_dir);
    make_directory(temp_dir);
    setenv("XDG_CONFIG_HOME", config_dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    setenv("TEMP", temp_dir.c_str(), 1);
    setenv("TMPDIR", temp_dir.c_str(), 1);
    // Local times come out the same on any machine. tzset makes the C library take up the new
    // value, here and again once TearDown has put the old one back.
    setenv("TZ", "UTC0", 1);
    tzset();
}

void DriveTest::TearDown() {
    // Reported first, then cleared, so one test's leftover dialog does not fail the tests after
    // it.
    EXPECT_EQ(layer::top_dialog(), nullptr) << "a dialog was left open";
    layer::reset_dialogs();
    if (!root.empty())
        remove_tree(root);
    for (const auto& [name, value] : saved_env_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    tzset();
}

std::string DriveTest::run_with(scripted::ScriptedBackend& backend,
                                const std::function<void()>& body) {
    // The backend is global to the layer, so only one run can be under way in a process. The
    // result is the script's error or "", and "" does not say that each action was used: callers
    // ask actions_left for that.
    layer::set_backend(&backend);
    std::string error;
    try {
        body();
    } catch (const scripted::ScriptError& e) {
        error = e.what();
        // The script stopped somewhere inside the program: drop what that
        // left behind, as the end of the process would.
        layer::reset_dialogs();
        RunState = RUN_IDLE;
        leave_run();
        // The error left the program's code by an exception, past the point where it would have
        // closed its data file. The pointer is cleared so a later run does not meet a closed
        // stream.
        if (data_stream) {
            fclose(data_stream);
            data_stream = nullptr;
        }
    }
    // The backend belongs to the caller and may end right after this call, so the layer must not
    // keep its address.
    layer::set_backend(nullptr);
    return error;
}

// Errors in the script's text, errors while it runs and actions left over all end up in t.error.
// Leftovers are looked at only if nothing else went wrong, so they never hide the first error. The
// transcript is kept even when the run fails.
Transcript DriveTest::run_program(const std::string& script) {
    Transcript t;
    std::vector<scripted::Action> actions;
    try {
        actions = scripted::parse_script(script);
    } catch (const scripted::ScriptError& e) {
        t.error = e.what();
        return t;
    }
    scripted::ScriptedBackend backend(std::move(actions), nullptr);
    t.error = run_with(backend, [] { WinMain(program_instance(), nullptr, "", 0); });
    if (t.error.empty() && backend.actions_left() > 0)
        t.error = "the program ended with " + std::to_string(backend.actions_left()) +
                  " script action(s) left";
    t.lines = backend.transcript();
    return t;
}

Child DriveTest::start_drive(const std::string& script, const DriveOptions& options) {
    // The counter gives each child its own file, script-1, script-2 and so on, so several can run
    // at once in one test. The files go with root in TearDown.
    const std::string script_path = root + "/script-" + std::to_string(++children_);
    write_file(script_path, script);
    return start_child(KORVALIN_DRIVE, {"korvalin-drive", script_path}, options);
}

Child DriveTest::start_child(const char* path, const std::vector<std::string>& args,
                             const DriveOptions& options) {
    // The child's environment is built before fork: ours with the options'
    // variables replaced.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // Comparing up to and including the "=" keeps longer names apart: an option for TMP does
        // not replace TMPDIR, since "TMPD" is not "TMP=".
        for (const auto& [name, value] : options.env)
            replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [name, value] : options.env)
        env.push_back(name + "=" + value);
    // These point into the strings of env, as argv points into args, so neither vector may change
    // before execve. The null at the end of each marks where the list stops.
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // With O_CLOEXEC a child started later does not keep this child's write ends open, which would
    // hold up drain. The copies dup2 makes below do not carry the flag, so they survive execve.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return {};
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        // When the test gives its own descriptor for errors, nothing is written to err_pipe; it is
        // at its end once execve closes the child's copy, and Exit::err stays empty.
        dup2(options.err_fd >= 0 ? options.err_fd : err_pipe[1], STDERR_FILENO);
        // The program itself must ignore SIGXFSZ; an ignored signal would stay
        // ignored across exec.
        signal(SIGXFSZ, SIG_DFL);
        // A negative value leaves a limit as it is. Soft and hard limit are set alike, so a plain
        // user's process cannot raise it again.
        if (options.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.open_file_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.open_file_limit),
                               static_cast<rlim_t>(options.open_file_limit)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // Under a chosen limit the child holds only its standard descriptors
        // and those asked for, whatever the tests themselves were handed.
        if (options.open_file_limit >= 0 || options.inherited_descriptors > 0)
            close_range(3, ~0U, 0);
        // Opened without O_CLOEXEC so that they pass through execve, taking the lowest free
        // numbers from 3 up. With an open file limit of 10, seven fill 3 to 9, and an eighth would
        // fail and end the child with 126.
        for (long i = 0; i < options.inherited_descriptors; ++i)
            if (open("/dev/null", O_RDONLY) < 0)
                _exit(126);
        if (options.stack_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.stack_limit),
                               static_cast<rlim_t>(options.stack_limit)};
            setrlimit(RLIMIT_STACK, &limit);
        }
        // The user is changed last: after setuid the process would no longer have the right to
        // change its groups.
        if (options.user >= 0 &&
            (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.user)) != 0 ||
             setuid(static_cast<uid_t>(options.user)) != 0))
            _exit(126);
        // Entered as the chosen user, so that user's own permissions decide whether it works.
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
            _exit(126);
        if (options.own_process_group && setpgid(0, 0) != 0)
            _exit(126);
        execve(path, argv.data(), envp.data());
        // Reached only if execve fails. _exit skips the exit handlers and buffers copied from the
        // test process. 127 means the program did not start, 126 that preparing the child failed.
        _exit(127);
    }
    // The parent must give up its write ends, or it would itself count as a writer and drain would
    // never see the end.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        close(out_pipe[0]);
        close(err_pipe[0]);
        return {};
    }
    return Child{pid, out_pipe[0], err_pipe[0]};
}

Exit DriveTest::wait_drive(Child& child) {
    Exit result;
    if (child.pid < 0)
        return result;
    // Read first, wait after: a child with more output than a pipe holds could not exit until
    // someone had read it.
    drain(child.out_fd, child.err_fd, &result.out, &result.err);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal is told as the shell does, 128 plus its number, so a child ended by signal 9 gives
    // 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The process is reaped and both pipes are closed, so the caller's Child must not name them
    // any longer.
    child = Child{};
    return result;
}

Exit DriveTest::drive(const std::string& script, const DriveOptions& options) {
    Child child = start_drive(script, options);
    return wait_drive(child);
}

void remove_tree(const std::string& path) {
    remove_at(AT_FDCWD, path.c_str());
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened gives "", just as an empty one does; a test that must tell them
    // apart has to check for the file itself.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // Flushed here because the destructor would drop an error without a word.
    if (!out.flush())
        ADD_FAILURE() << "cannot write " << path;
}

bool make_socket(const std::string& path) {
    sockaddr_un address{};
    // The path needs room for its final zero byte, which the zeroed address supplies, so a path
    // that exactly fills sun_path is refused too.
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // bind makes the socket file, and closing the descriptor does not remove it: what stays is a
    // socket that nobody listens on.
    const bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return made;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A line break at the end adds no empty line: "a\nb\n" and "a\nb" both give two lines, while
    // an empty line in between is kept.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

bool running_as_root() {
    return geteuid() == 0;
}

// Lays out two neighbours in a shared directory, a real directory box and a link lure to third,
// for swap to exchange. notes lies in third, so a test can see whether anything reached through
// the link was changed.
FolderSwap::FolderSwap(const std::string& base) {
    const std::string shared = base + "/shared";
    mkdir(shared.c_str(), 0777);
    // mkdir's mode is cut by the umask, so it is set again. The sticky bit lets only an entry's
    // owner, the directory's owner or root rename or remove it.
    chmod(shared.c_str(), 01777);
    box = shared + "/box";
    lure = shared + "/lure";
    third = base + "/third";
    notes = third + "/notes.txt";
    mkdir(box.c_str(), 0755);
    mkdir(third.c_str(), 0700);
    write_file(notes, "precious");
    symlink(third.c_str(), lure.c_str());
    // box and lure get one owner, who may therefore exchange them in spite of the sticky bit, and
    // third gets another. lchown changes the link itself, not what it points to. Without root,
    // everything stays with the current user.
    if (running_as_root()) {
        lchown(box.c_str(), 65534, 65534);
        lchown(lure.c_str(), 65534, 65534);
        chown(third.c_str(), 65533, 65533);
        chown(notes.c_str(), 65533, 65533);
    }
}

bool FolderSwap::swap() const {
    // The exchange is one step, so both names exist at every moment. Afterwards box is the link
    // and lure the directory; a second call puts them back.
    return renameat2(AT_FDCWD, box.c_str(), AT_FDCWD, lure.c_str(), RENAME_EXCHANGE) == 0;
}

namespace {

void give_tree(const std::string& path, uid_t user) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    // Links are handed over themselves and not followed, so nothing outside the tree changes
    // owner.
    lchown(path.c_str(), user, user);
    if (!S_ISDIR(st.st_mode))
        return;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                give_tree(path + "/" + e->d_name, user);
        closedir(dir);
    }
}

} // namespace

long as_plain_user(const std::string& root) {
    // start_child takes -1 as "keep the user", so a test can assign the result without asking who
    // runs it. Files made after this call keep their maker as owner.
    if (!running_as_root())
        return -1;
    constexpr uid_t NOBODY = 65534;
    give_tree(root, NOBODY);
    return NOBODY;
}

Terminal open_terminal(unsigned short columns) {
    Terminal t;
    t.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The other end can be opened only after grantpt and unlockpt. O_NOCTTY keeps the pair from
    // becoming the test's controlling terminal.
    if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << strerror(errno);
        return t;
    }
    t.terminal = open(ptsname(t.master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.terminal < 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << strerror(errno);
        return t;
    }
    termios mode;
    tcgetattr(t.terminal, &mode);
    // In raw mode the terminal passes bytes on unchanged; otherwise a "\n" written by the program
    // would normally arrive at the master as "\r\n".
    cfmakeraw(&mode);
    tcsetattr(t.terminal, TCSANOW, &mode);
    const winsize size{24, columns, 0, 0};
    ioctl(t.terminal, TIOCSWINSZ, &size);
    return t;
}

std::string read_terminal(int master) {
    std::string text;
    pollfd p{master, POLLIN, 0};
    char buffer[4096];
    ssize_t n;
    // Stops once nothing has come for 50 ms, or when read fails, as it does on Linux after the
    // other side is closed. Text written after a longer pause is left for the next call.
    while (poll(&p, 1, 50) > 0 && (n = read(master, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

namespace {

void write_all(int fd, const std::string& text) {
    // A write may take only part of the text, so it goes on from where the last one stopped. Any
    // error but EINTR ends it quietly.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// The child's part: drop to the user, run body with its failures caught, send
// their texts to the parent and tell by the exit status how it went (0
// passed, 1 failed, 2 could not drop).
[[noreturn]] void run_as(uid_t user, int fd, const std::function<void()>& body) {
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(user)) != 0 || setuid(user) != 0) {
        write_all(fd, std::string("cannot become user ") + std::to_string(user) + ": " +
                          strerror(errno) + "\n");
        _exit(2);
    }
    testing::TestPartResultArray results;
    {
        // Failures of body are collected here instead of going to the copied test framework, whose
        // records end with this process. The inner block puts the former reporter back before the
        // results are read. Failures on other threads are not caught.
        const testing::ScopedFakeTestPartResultReporter catching(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        body();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const testing::TestPartResult& result = results.GetTestPartResult(i);
        if (!result.failed())
            continue;
        failed = true;
        write_all(fd, std::string(result.file_name() ? result.file_name() : "?") + ":" +
                          std::to_string(result.line_number()) + ": " + result.message() + "\n");
    }
    // The body's buffered output is written by hand, as _exit does not do it; a normal exit would
    // also run the handlers copied from the parent.
    std::fflush(nullptr);
    _exit(failed ? 1 : 0);
}

} // namespace

void run_as_plain_user(const std::vector<std::string>& trees, const std::function<void()>& body) {
    // Without root the body runs right here. As root it runs in a forked child, so what it assigns
    // to the caller's variables is lost, and only its failures come back.
    if (!running_as_root()) {
        body();
        return;
    }
    constexpr uid_t NOBODY = 65534;
    for (const std::string& tree : trees)
        give_tree(tree, NOBODY);
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0) << strerror(errno);
    // The child flushes its streams when it ends, so output still waiting here would be written
    // twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        run_as(NOBODY, report[1], body);
    }
    // Without this the loop below would never reach the end of the pipe, as the parent would still
    // hold a write end.
    close(report[1]);
    ASSERT_GE(pid, 0) << "fork: " << strerror(errno);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(report[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal may have sent no text, so the signal is named. Otherwise the texts
    // of all its failures become one failure of the calling test.
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "as user " << NOBODY << ", the test ended by signal " << WTERMSIG(status)
                      << "\n"
                      << text;
    else if (WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "as user " << NOBODY << ":\n" << text;
}

int64_t utc(int year, int month, int day, int hour, int minute, int second) {
    // tm counts years from 1900 and months from 0. timegm reads the fields as UTC whatever TZ
    // says: 1970, 1, 2, 0, 0, 1 gives 86401, one day and one second.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

} // namespace drive
