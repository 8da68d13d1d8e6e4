// The harness of the scripted tests. DriveTest gives every test a private
// environment and two ways to run the program on a script (docs/driving.md):
//
//   run_program(script)  WinMain in this process under the scripted backend;
//                        the transcript comes back as lines.
//   drive(script)        the korvalin-drive executable as a child process;
//                        its exit status, standard output and standard error
//                        come back.
//
// Typical use:
//
//   class MyRun : public drive::DriveTest {};
//   TEST_F(MyRun, ExitSavesTheSettings) {
//       const drive::Transcript t = run_program("press 111\n");
//       ASSERT_EQ(t.error, "") << drive::joined(t.lines);
//       EXPECT_NE(drive::read_file(settings_file()).find("newfiles=1"), std::string::npos);
//   }
//
// Every test of the fixture ends by checking that no dialog is left open.
#pragma once

#include "platform/scripted/scripted_backend.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace drive {

// The outcome of an in-process run.
struct Transcript {
    std::vector<std::string> lines; // the transcript, one entry per line
    // Empty when the script ran through; otherwise the message korvalin-drive
    // would print before exiting with 2 (a ScriptError, or actions left over).
    std::string error;
};

// The outcome of a korvalin-drive run.
struct Exit {
    int status = -1; // the exit status; 128 + N when signal N ended the process
    std::string out; // standard output: the transcript
    std::string err; // standard error: why the status is 2
};

struct DriveOptions {
    // Variables set (or replaced) in the child's environment only.
    std::vector<std::pair<std::string, std::string>> env;
    // When not negative, the child's largest file size in bytes (RLIMIT_FSIZE):
    // a write past it fails as on a full disk, since the program ignores
    // SIGXFSZ. Standard output and error are pipes and are not limited.
    long file_size_limit = -1;
    // When not negative, the child runs as this user (and group of the same
    // number); only root can change its user. See as_plain_user.
    long user = -1;
    // When not negative, the child's open-file limit (RLIMIT_NOFILE); the
    // child then holds no descriptor but its standard ones and those of
    // inherited_descriptors.
    long open_file_limit = -1;
    // Descriptors the child inherits open besides its standard ones (of
    // /dev/null, opened under open_file_limit), as a parent that leaves its
    // own open would hand them down.
    long inherited_descriptors = 0;
    // When not negative, the child's stack size in bytes (RLIMIT_STACK).
    long stack_limit = -1;
    // When not empty, the child's current directory.
    std::string directory;
    // When not negative, the child's standard error is this descriptor (a
    // terminal, say) instead of a pipe, and Exit::err stays empty.
    int err_fd = -1;
    // The child leads a process group of its own, as a shell's foreground job
    // does, so that a signal to the group (a terminal's Ctrl-C) spares the
    // tests.
    bool own_process_group = false;
};

// A korvalin-drive started by start_drive and not yet waited for.
struct Child {
    pid_t pid = -1;
    int out_fd = -1;
    int err_fd = -1;
    // The child leads a process group of its own, as a shell's foreground job
    // does, so that a signal to the group (a terminal's Ctrl-C) spares the
    // tests.
    bool own_process_group = false;
};

class DriveTest : public testing::Test {
  protected:
    // Makes the test's directories and points XDG_CONFIG_HOME, XDG_RUNTIME_DIR,
    // TEMP and TMPDIR at them, with TZ=UTC0.
    void SetUp() override;
    // Checks that no dialog is left open, removes the directories (whatever
    // their permissions) and restores the environment (HOME too, which a test
    // may set).
    void TearDown() override;

    // WinMain(program_instance(), nullptr, "", 0) on the script. A script error
    // or a script that does not end with the program comes back in error; the
    // dialogs and the run state are then reset, so the next run starts clean.
    Transcript run_program(const std::string& script);
    // The lower level: installs backend, runs body (which opens dialogs
    // itself), catches a ScriptError and resets as run_program does. Returns
    // the error message, empty when body returned normally.
    std::string run_with(scripted::ScriptedBackend& backend, const std::function<void()>& body);

    // korvalin-drive on the script, in the test's environment.
    Exit drive(const std::string& script, const DriveOptions& options = {});
    // The same in two steps, for a test that acts while the child runs.
    Child start_drive(const std::string& script, const DriveOptions& options = {});
    Exit wait_drive(Child& child);
    // Any program as the child, argv[0] first, in the same way.
    Child start_child(const char* path, const std::vector<std::string>& argv,
                      const DriveOptions& options = {});

    std::string root;        // the test's own directory; removed at the end
    std::string config_dir;  // $XDG_CONFIG_HOME
    std::string runtime_dir; // $XDG_RUNTIME_DIR
    std::string temp_dir;    // $TEMP and $TMPDIR
    std::string settings_file() const { return config_dir + "/quillent.ini"; }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_; // before SetUp
    int children_ = 0;
};

// Removes path and everything below it, whatever its permissions and depth.
void remove_tree(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
// Binds a Unix socket at path and closes it, leaving the socket file. False
// when it cannot (a path too long for a socket's address, ...).
bool make_socket(const std::string& path);
// The lines of a text (a last line without its newline counts).
std::vector<std::string> lines_of(const std::string& text);
// The lines joined with newlines, for failure messages.
std::string joined(const std::vector<std::string>& lines);
// A pseudo-terminal in raw mode, columns wide: what is written to its
// terminal side (a child's standard error, say) is read from master.
struct Terminal {
    int master = -1;
    int terminal = -1;
};
Terminal open_terminal(unsigned short columns);
// What was written to the terminal, once nothing more comes for 50 ms.
std::string read_terminal(int master);
// Seconds since the epoch of a moment given in UTC.
int64_t utc(int year, int month, int day, int hour, int minute, int second);
// Whether the tests run as root, for which permissions refuse nothing.
bool running_as_root();
// The folder a file is written in, and what another user puts in its place:
// in a shared sticky folder under base, "box" (the folder the file is
// written in) and the link "lure" to "third", a private folder that holds
// notes.txt. With root, box and the link are another user's (65534) and
// third a third user's (65533). swap() exchanges box and the link in one
// step (renameat2 RENAME_EXCHANGE), as that user does: box then leads into
// third, and lure is the folder box was.
struct FolderSwap {
    explicit FolderSwap(const std::string& base);
    bool swap() const;
    std::string box, lure, third;
    std::string notes; // third + "/notes.txt", which holds "precious"
};
// The user a permission case runs as: "nobody" (65534) when the tests run as
// root, else the tests' own user (-1). With root, the test's whole directory
// is given to that user first, so the child can reach its files.
long as_plain_user(const std::string& root);
// Runs body as a user whom permissions refuse: in this process when the
// tests do not run as root; with root, in a forked child that drops to
// "nobody" (65534) and its groups, after each of trees has been given to
// that user so the child can reach its files. The child's failures (each
// with its file, line and message) and an abnormal end become failures of
// the test here.
void run_as_plain_user(const std::vector<std::string>& trees, const std::function<void()>& body);

} // namespace drive
