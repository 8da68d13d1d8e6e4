#include "results/report_command.h"

#include "common/globals.h"
#include "common/warning.h"
#include "compare/changes_file.h"
#include "dialogs/file_pickers.h"
#include "dialogs/finish_sound.h"
#include "files/regular_file.h"
#include "files/written_file.h"
#include "resources/resource.h"
#include "results/results_report.h"
#include "settings/settings.h"
#include "text/path_escape.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string report_named(const char* path) {
    return "The report\n" + display_path(path) + "\n";
}

// Whether what stands at the place may be replaced by the report; a missing
// file may.
bool refuse_other_than_file(HWND dialog, const char* path, const WrittenPlace& place) {
    mode_t mode = 0;
    if (!other_than_file_at(place, &mode))
        return false;
    warn(dialog, report_named(path) + "cannot be written: it is " + file_type_words(mode) +
                     ", not a file.");
    return true;
}

// The suffix of the report's temporary file, a fixed name beside it, so that
// the next write finds what a killed one left.
constexpr char TEMPORARY_SUFFIX[] = ".korvalin-new";

// Why the report's output cannot be opened, in the words of a message.
std::string open_failure(const WrittenPlace& place, const Replacement& file) {
    if (file.not_a_file)
        return std::string("it is ") + file_type_words(file.earlier.st_mode) + ", not a file.";
    if (errno == EEXIST && !file.temporary.empty())
        return "what stands in the way of its temporary file\n" +
               display_path(place.folder_path + file.temporary) + "\nis not this user's own file.";
    return strerror(errno);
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
    // The folder found here is the one written into, whatever takes its name
    // while the question is open.
    const WrittenPlace place = reach_written_file(path, LinkRule::owned);
    if (!place.refused_link.empty()) {
        warn(dialog,
             report_named(path) + "cannot be written:\n" + refused_link_text(place.refused_link));
        return;
    }
    if (refuse_other_than_file(dialog, path, place))
        return;
    if (written_file_exists(place) && MessageBox(dialog, "File exists!\nOverwrite?", "Warning",
                                                 MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    const HCURSOR previous_cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));

    ChangesFileReader changes(changes_reader);
    ReportInputs in = report_inputs(dialog, now);
    in.changes = &changes;
    Replacement file;
    if (!begin_replacement(place, TEMPORARY_SUFFIX, true, &file)) {
        const std::string reason = open_failure(place, file);
        SetCursor(previous_cursor);
        warn(dialog, report_named(path) + "cannot be written:\n" + reason);
        return;
    }
    std::string reason;
    bool written = render_results_report(in, [&](std::string_view piece) {
        if (write_all(file.fd, piece))
            return true;
        reason = write_failure_text(errno);
        return false;
    });
    // A changes file that cannot be read to its end gives no report: the
    // earlier one stays as it was.
    const bool unreadable = changes.error() != 0;
    const bool in_place = file.temporary.empty();
    if (written && !unreadable) {
        written = finish_replacement(place, &file);
        if (!written)
            reason = strerror(errno);
    } else {
        abandon_replacement(place, &file);
    }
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
