// The results dialog: one line per entry of the changes file; a double click
// deletes the line's file after a confirmation.
#include "results/results_dialog.h"

#include "common/globals.h"
#include "common/warning.h"
#include "compare/changes_file.h"
#include "dialogs/dialog_procs.h"
#include "record/path_escape.h"
#include "resources/resource.h"
#include "results/report_command.h"
#include "results/results_list.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The real path behind each line of the list, by index; empty for a line
// that names no file. A shown line is never parsed back into a path.
std::vector<std::string> listed_paths;
// Beside it, the file the comparison saw at that path, by the same index.
std::vector<FileIdentity> listed_identities;

void add_line(HWND dialog, const std::string& text, std::string path) {
    SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(text.c_str()));
    listed_paths.push_back(std::move(path));
}

void fill_list(HWND dialog) {
    SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_RESETCONTENT, 0, 0);
    listed_paths.clear();
    listed_identities = std::move(changes_identities);
    changes_identities.clear();
    ResultsList list = load_results_list(changes_reader);
    listed_paths.reserve(list.lines.size() + 1);
    for (ResultsLine& line : list.lines)
        add_line(dialog, line.text, std::move(line.path));
    if (!list.error.empty())
        add_line(dialog, "(" + list.error + ")", "");
    else if (list.incomplete || changes_incomplete)
        add_line(dialog, "(The list is incomplete: not all that was found could be written.)", "");
}

} // namespace

std::string listed_line(HWND dialog, LRESULT index) {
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

namespace {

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
    if (index < 0 || static_cast<size_t>(index) >= listed_paths.size() ||
        listed_paths[static_cast<size_t>(index)].empty())
        return;
    const std::string path = listed_paths[static_cast<size_t>(index)];
    const std::string text = listed_line(dialog, index);
    // "Deleted: " (recorded as gone) and "Deleted " (removed here) alike.
    if (text.size() > 2 && text[2] == 'l') {
        MessageBox(dialog, "Delete a file that is\nalready deleted?\nHow very interesting!", "Hey!",
                   MB_OK);
        return;
    }
    // No is the default, so that a held or repeated Enter never deletes a file.
    if (MessageBox(dialog, display_path(path).c_str(), "Delete this file?",
                   MB_YESNO | MB_DEFBUTTON2) != IDYES)
        return;
    // POSIX has no attributes that keep a file from removal: unlinkat alone,
    // in the file's directory reached from the start directory, and only
    // while the file there is still the one the comparison listed.
    const size_t at = static_cast<size_t>(index);
    const FileIdentity identity =
        at < listed_identities.size() ? listed_identities[at] : FileIdentity{};
    int error = 0;
    const ReachFailure failure = remove_reached_file(path, Settings.startdir, identity, &error);
    if (failure != ReachFailure::none) {
        warn(dialog, "The file\n" + display_path(path) + "\ncannot be deleted:\n" +
                         removal_refused_because(failure, error));
        return;
    }
    const std::string replaced = removed_list_line(path);
    SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_INSERTSTRING, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(replaced.c_str()));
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
    }
    return FALSE;
}
