// The results dialog: one line per entry of the changes file; a double click
// deletes the line's file after a confirmation.
#include "common/globals.h"
#include "common/warning.h"
#include "compare/changes_file.h"
#include "dialogs/dialog_procs.h"
#include "resources/resource.h"
#include "results/report_command.h"
#include "results/results_list.h"
#include "text/path_escape.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The file the comparison saw at the path of each line, by the line's index.
std::vector<FileIdentity> listed_identities;
// Beside it, whether the line's file is gone: recorded as deleted, or deleted
// from the list since. A shown line is never parsed back.
std::vector<bool> line_gone;

// Each line is added with its real path beside it, which the list box holds.
void fill_list(HWND dialog) {
    SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_RESETCONTENT, 0, 0);
    listed_identities = std::move(changes_identities);
    changes_identities.clear();
    line_gone.clear();
    const ResultsListEnd end = load_results_list(
        changes_reader, [dialog](const std::string& prefix, const ChangesEntry& entry) {
            AddListFileLine(dialog, IDC_RESULTS_LIST, -1, prefix.c_str(), entry.path.c_str());
            line_gone.push_back(entry.kind == ChangesKind::DELETED);
        });
    std::string note;
    if (!end.error.empty())
        note = "(" + end.error + ")";
    else if (end.incomplete || changes_incomplete)
        note = "(The list is incomplete: not all that was found could be written.)";
    if (!note.empty())
        SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(note.c_str()));
}

// The real path beside line index; empty for a line that names no file.
std::string listed_path(HWND dialog, LRESULT index) {
    const LRESULT length =
        GetListFileName(dialog, IDC_RESULTS_LIST, static_cast<int>(index), nullptr, 0);
    if (length <= 0)
        return "";
    std::string path(static_cast<size_t>(length) + 1, '\0');
    GetListFileName(dialog, IDC_RESULTS_LIST, static_cast<int>(index), path.data(),
                    static_cast<int>(path.size()));
    path.resize(static_cast<size_t>(length));
    return path;
}

// Why a delete was refused, in the user's words.
std::string removal_refused_because(ReachFailure failure, int error) {
    switch (failure) {
    case ReachFailure::link:
        return "A folder of its path has been replaced by a symbolic link.";
    case ReachFailure::not_directory:
        return "A folder of its path is no longer a folder.";
    case ReachFailure::other_file_system:
        return "A folder of its path now lies on another file system.";
    case ReachFailure::not_that_file:
        return "Another file stands in its place since the comparison.";
    default:
        return strerror(error);
    }
}

void delete_listed_file(HWND dialog) {
    const LRESULT index = SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_GETCURSEL, 0, 0);
    if (index < 0)
        return;
    const std::string path = listed_path(dialog, index);
    if (path.empty())
        return;
    const size_t at = static_cast<size_t>(index);
    if (at < line_gone.size() && line_gone[at]) {
        MessageBox(dialog, "Delete a file that is\nalready deleted?\nHow very interesting!", "Hey!",
                   MB_OK);
        return;
    }
    // No is the default, so that a held or repeated Enter never deletes a
    // file; Esc and the close box answer No too.
    if (MessageBox(dialog, display_path(path).c_str(), "Delete this file?",
                   MB_YESNO | MB_DEFBUTTON2 | MB_ESCAPENO) != IDYES)
        return;
    // POSIX has no attributes that keep a file from removal: unlinkat alone,
    // in the file's directory reached from the start directory, and only
    // while the file there is still the one the comparison listed.
    const FileIdentity identity =
        at < listed_identities.size() ? listed_identities[at] : FileIdentity{};
    int error = 0;
    const ReachFailure failure = remove_reached_file(path, Settings.startdir, identity, &error);
    if (failure != ReachFailure::none) {
        warn(dialog, "The file\n" + display_path(path) + "\ncannot be deleted:\n" +
                         removal_refused_because(failure, error));
        return;
    }
    if (at < line_gone.size())
        line_gone[at] = true;
    SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    AddListFileLine(dialog, IDC_RESULTS_LIST, static_cast<int>(index), REMOVED_LINE_PREFIX,
                    path.c_str());
}

} // namespace

BOOL results_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        fill_list(dialog);
        return TRUE;

    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDCANCEL:
        case IDC_RESULTS_BACK:
            exit_requested = 0;
            EndDialog(dialog, 1);
            return TRUE;
        case IDC_RESULTS_EXIT:
            exit_requested = 1;
            EndDialog(dialog, 1);
            return TRUE;
        case IDC_RESULTS_TO_FILE:
            write_results_report(dialog, time(nullptr));
            return FALSE;
        case IDC_RESULTS_HELP:
            WinHelp(dialog, "KORVALIN.HLP", HELP_KEY, reinterpret_cast<DWORD_PTR>("Results"));
            return FALSE;
        case IDC_RESULTS_LIST:
            if (HIWORD(static_cast<DWORD_PTR>(lparam)) == LBN_DBLCLK)
                delete_listed_file(dialog);
            return FALSE;
        }
        return FALSE;

    case WM_VKEYTOITEM:
        // The Delete key on a line asks as a double click does.
        if (lparam == IDC_RESULTS_LIST && LOWORD(wparam) == VK_DELETE)
            delete_listed_file(dialog);
        return TRUE;
    }
    return FALSE;
}
