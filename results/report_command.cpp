#include "results/report_command.h"

#include "common/globals.h"
#include "common/warning.h"
#include "compare/changes_file.h"
#include "dialogs/file_pickers.h"
#include "dialogs/finish_sound.h"
#include "platform/regular_file.h"
#include "record/path_escape.h"
#include "resources/resource.h"
#include "results/results_dialog.h"
#include "results/results_report.h"
#include "settings/settings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What stands at a path, in the words of a message.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

std::string report_named(const char* path) {
    return "The report\n" + display_path(path) + "\n";
}

// Whether what stands at path (a link being followed) may be replaced by the
// report; a missing file may.
bool refuse_other_than_file(HWND dialog, const char* path) {
    struct stat status;
    if (stat(path, &status) != 0 || S_ISREG(status.st_mode))
        return false;
    warn(dialog, report_named(path) + "cannot be written: it is " + kind_of(status.st_mode) +
                     ", not a file.");
    return true;
}

// Creates the report's file or opens the existing one, without waiting on
// whatever may have taken its place since it was looked at, and empties it.
// -1, with the reason, when it cannot be written.
int open_report(const char* path, std::string* reason) {
    mode_t found = 0;
    const int fd = open_regular_file(path, O_WRONLY | O_CREAT, 0666, &found);
    if (fd == NOT_A_REGULAR_FILE) {
        *reason = std::string("it is ") + kind_of(found) + ", not a file.";
        return -1;
    }
    if (fd < 0) {
        *reason = strerror(errno);
        return -1;
    }
    if (ftruncate(fd, 0) != 0) {
        *reason = strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Writes all of text; false, with the reason, when the file took less.
bool write_all(int fd, const std::string& text, std::string* reason) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *reason = n < 0 ? strerror(errno) : "the file took no more bytes.";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::vector<std::string> list_lines(HWND dialog) {
    std::vector<std::string> lines;
    const LRESULT count = SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        lines.push_back(listed_line(dialog, i));
    return lines;
}

ReportInputs report_inputs(HWND dialog, time_t now) {
    ReportInputs in;
    in.list_lines = list_lines(dialog);
    in.data_file = Settings.storage;
    in.new_files = CheckFlags[CHECK_NEW] != 0;
    in.deleted_files = CheckFlags[CHECK_DELETED] != 0;
    in.time = CheckFlags[CHECK_TIME] != 0;
    in.date = CheckFlags[CHECK_DATE] != 0;
    in.size = CheckFlags[CHECK_SIZE] != 0;
    in.crc = CheckFlags[CHECK_CRC] != 0;
    in.recursion = recursion_flag != 0;
    localtime_r(&now, &in.now);
    return in;
}

void open_in_viewer(HWND dialog, const char* path) {
    if (!read_setting(SETTING_NOTEPAD))
        return;
    const UINT started = WinExec("notepad", path, SW_SHOW);
    if (started > 31)
        return;
    warn(dialog, report_named(path) + "is written, but the text viewer could not be " +
                     (started == 2 ? "found" : "started") + " to show it.");
}

} // namespace

void write_results_report(HWND dialog, time_t now) {
    if (!pick_report_file(dialog))
        return;
    const char* path = Settings.result;
    if (refuse_other_than_file(dialog, path))
        return;
    if (file_exists(path) && MessageBox(dialog, "File exists!\nOverwrite?", "Warning",
                                        MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    const HCURSOR previous_cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));

    // The changes file is read whole before the report is touched, so that a
    // changes file that cannot be read leaves an old report as it was.
    ReportInputs in = report_inputs(dialog, now);
    std::string reason;
    if (!read_changes_file(changes_file_path(), &in.changes, &reason)) {
        SetCursor(previous_cursor);
        warn(dialog, reason + "\nNo report is written.");
        return;
    }
    // The comparison may have found more than it could write down.
    in.changes.incomplete = in.changes.incomplete || changes_incomplete;
    const int fd = open_report(path, &reason);
    if (fd < 0) {
        SetCursor(previous_cursor);
        warn(dialog, report_named(path) + "cannot be written:\n" + reason);
        return;
    }
    bool written = write_all(fd, render_results_report(in), &reason);
    if (close(fd) != 0 && written) {
        reason = strerror(errno);
        written = false;
    }
    play_finish_sound();
    SetCursor(previous_cursor);
    if (!written) {
        warn(dialog, report_named(path) + "was not written completely:\n" + reason +
                         "\nThe file holds only the first part of the report.");
        return;
    }
    open_in_viewer(dialog, path);
}
