#include "results/report_command.h"

#include "common/globals.h"
#include "common/warning.h"
#include "compare/changes_file.h"
#include "dialogs/file_pickers.h"
#include "dialogs/finish_sound.h"
#include "platform/regular_file.h"
#include "record/path_escape.h"
#include "resources/resource.h"
#include "results/results_report.h"
#include "settings/settings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What stands at a path, in the words of a message.
const char* file_type_words(mode_t mode) {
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

// Whether what stands at target may be replaced by the report; a missing
// file may.
bool refuse_other_than_file(HWND dialog, const char* path, const std::string& target) {
    struct stat status;
    if (lstat(target.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return false;
    warn(dialog, report_named(path) + "cannot be written: it is " +
                     file_type_words(status.st_mode) + ", not a file.");
    return true;
}

// Where the report is written, and how it replaces the earlier one.
struct ReportFile {
    int fd = -1;
    std::string target;     // the report's file; no link stands there
    std::string temporary;  // beside it, renamed over it when complete; empty: written in place
    struct stat earlier {}; // the earlier report, when there is one
    bool had_earlier = false;
};

// The temporary file of the report at target: a fixed name beside it, so
// that the next write finds what a killed one left.
std::string temporary_of(const std::string& target) {
    const size_t slash = target.rfind('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, name) + "." + target.substr(name) + ".korvalin-new";
}

// Opens the report's output: a new temporary file beside the target (a
// leftover one of this user's is removed first), or, where the folder may not
// be written, the report itself, emptied. false, with the reason.
bool open_report(ReportFile* file, std::string* reason) {
    file->had_earlier = lstat(file->target.c_str(), &file->earlier) == 0;
    // A report the user may not write is not replaced, though its folder
    // would let a new file take its place.
    if (file->had_earlier && access(file->target.c_str(), W_OK) != 0) {
        *reason = strerror(errno);
        return false;
    }
    file->temporary = temporary_of(file->target);
    struct stat left;
    if (lstat(file->temporary.c_str(), &left) == 0 && S_ISREG(left.st_mode) &&
        left.st_uid == geteuid())
        unlink(file->temporary.c_str());
    // Not readable by others while it is written; it takes the earlier
    // report's mode, or the mode a new file gets, when it is complete.
    file->fd =
        open(file->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file->fd >= 0)
        return true;
    if (errno == EEXIST) {
        *reason = "what stands in the way of its temporary file\n" + display_path(file->temporary) +
                  "\nis not this user's own file.";
        return false;
    }
    if (errno != EACCES && errno != EPERM && errno != EROFS) {
        *reason = strerror(errno);
        return false;
    }
    file->temporary.clear();
    mode_t found = 0;
    file->fd =
        open_regular_file(file->target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0666, &found);
    if (file->fd == NOT_A_REGULAR_FILE) {
        *reason = std::string("it is ") + file_type_words(found) + ", not a file.";
        return false;
    }
    if (file->fd < 0 || ftruncate(file->fd, 0) != 0) {
        *reason = strerror(errno);
        if (file->fd >= 0)
            close(file->fd);
        file->fd = -1;
        return false;
    }
    return true;
}

// Puts the complete temporary file in the report's place with the earlier
// report's mode (and owner, where the user may give it), or a new file's,
// and closes it.
bool replace_report(const ReportFile& file, std::string* reason) {
    mode_t mode;
    if (file.had_earlier) {
        mode = file.earlier.st_mode & 07777;
        if (file.earlier.st_uid != geteuid() || file.earlier.st_gid != getegid())
            fchown(file.fd, file.earlier.st_uid, file.earlier.st_gid);
    } else {
        mode = umask(0);
        umask(mode);
        mode = 0666 & ~mode;
    }
    const bool done = fchmod(file.fd, mode) == 0 && fsync(file.fd) == 0;
    const int error = errno;
    if (close(file.fd) != 0 || !done || rename(file.temporary.c_str(), file.target.c_str()) != 0) {
        *reason = strerror(done ? errno : error);
        return false;
    }
    return true;
}

// Writes all of text; false, with the reason, when the file took less.
bool write_all(int fd, std::string_view text, std::string* reason) {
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

// Line index of the results list as it stands now; "" when there is no
// such line.
std::string shown_results_line(HWND dialog, LRESULT index) {
    const LRESULT length =
        SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0)
        return "";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_GETTEXT, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

ReportInputs report_inputs(HWND dialog, time_t now) {
    ReportInputs in;
    const LRESULT count = SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_GETCOUNT, 0, 0);
    in.list_line = [dialog, count](size_t i, std::string* line) {
        if (i >= static_cast<size_t>(count))
            return false;
        *line = shown_results_line(dialog, static_cast<LRESULT>(i));
        return true;
    };
    // The comparison may have found more than it could write down.
    in.changes_incomplete = changes_incomplete;
    in.data_file = Settings.storage;
    for (int i = 0; i < CHECK_COUNT; ++i)
        in.checks[i] = CheckFlags[i] != 0;
    in.recursion = recorded_recursion != 0;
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
    const ChosenPath chosen = resolve_chosen_path(path);
    if (!chosen.refused_link.empty()) {
        warn(dialog,
             report_named(path) + "cannot be written:\n" + refused_link_text(chosen.refused_link));
        return;
    }
    if (refuse_other_than_file(dialog, path, chosen.target))
        return;
    if (file_exists(chosen.target.c_str()) &&
        MessageBox(dialog, "File exists!\nOverwrite?", "Warning", MB_OKCANCEL | MB_ICONQUESTION) !=
            IDOK)
        return;
    const HCURSOR previous_cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));

    ChangesFileReader changes(changes_reader);
    ReportInputs in = report_inputs(dialog, now);
    in.changes = &changes;
    ReportFile file;
    file.target = chosen.target;
    std::string reason = chosen.error ? strerror(chosen.error) : "";
    if (chosen.error || !open_report(&file, &reason)) {
        SetCursor(previous_cursor);
        warn(dialog, report_named(path) + "cannot be written:\n" + reason);
        return;
    }
    bool written = render_results_report(
        in, [&](std::string_view piece) { return write_all(file.fd, piece, &reason); });
    // A changes file that cannot be read to its end gives no report: the
    // earlier one stays as it was.
    const bool unreadable = changes.error() != 0;
    const bool in_place = file.temporary.empty();
    if (!in_place && written && !unreadable) {
        written = replace_report(file, &reason);
    } else if (close(file.fd) != 0 && written) {
        reason = strerror(errno);
        written = false;
    }
    if (!in_place && (!written || unreadable))
        unlink(file.temporary.c_str());
    if (unreadable) {
        SetCursor(previous_cursor);
        warn(dialog, changes_read_failure(changes.error()) +
                         (in_place ? "\n" + report_named(path) + "holds only its first part."
                                   : "\nNo report is written."));
        return;
    }
    play_finish_sound();
    SetCursor(previous_cursor);
    if (!written) {
        warn(dialog, report_named(path) + "was not written completely:\n" + reason +
                         (in_place           ? "\nThe file holds only the first part of the report."
                          : file.had_earlier ? "\nThe earlier report is left as it was."
                                             : "\nNo report is written."));
        return;
    }
    open_in_viewer(dialog, path);
}
