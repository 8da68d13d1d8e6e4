// The directory chooser: browses from the start directory and, at "OK", makes
// the chosen directory the start directory.
#include "common/globals.h"
#include "common/warning.h"
#include "dialogs/dialog_procs.h"
#include "dialogs/directory_path.h"
#include "resources/resource.h"
#include "text/display_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Subdirectories only, no files; POSIX has no drives to list.
constexpr UINT LIST_TYPE = DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY;

// The directory being browsed; it ends with "/".
char working_path[PATH_BUFFER_SIZE];

bool list(HWND dialog, const char* path) {
    return DlgDirList(dialog, path, IDC_DIR_LIST, IDC_DIR_PATH, LIST_TYPE) != 0;
}

void show_path(HWND dialog, const char* path) {
    SetDlgItemText(dialog, IDC_DIR_PATH, display_path(path).c_str());
}

// Applies the highlighted entry, if any, to path: "[..]" goes up, "[NAME]"
// down into NAME, by the real name the list keeps. Returns false, having told
// the user, when the path would grow too long.
bool apply_entry(HWND dialog, char* path) {
    char name[DOS_NAME_SIZE];
    if (!DlgDirSelectEx(dialog, name, sizeof name, IDC_DIR_LIST))
        return true;
    if (strcmp(name, "..") == 0) {
        go_to_parent(path);
        return true;
    }
    if (go_to_subdirectory(path, PATH_BUFFER_SIZE, name))
        return true;
    warn(dialog, "The path of this directory is too long:\na path can have at most " +
                     std::to_string(PATH_BUFFER_SIZE - 1) + " characters.");
    return false;
}

// A double click: the entry's directory is shown, listed and browsed. One
// that cannot be listed leaves the list and the working path as they were,
// and the path line shows the working path again.
void browse(HWND dialog) {
    char next[PATH_BUFFER_SIZE];
    memcpy(next, working_path, sizeof next);
    if (!apply_entry(dialog, next))
        return;
    show_path(dialog, next);
    if (list(dialog, next)) {
        memcpy(working_path, next, sizeof working_path);
        return;
    }
    const int error = errno;
    show_path(dialog, working_path);
    warn(dialog,
         "The directory\n" + display_path(next) + "\ncannot be listed:\n" + strerror(error));
}

// "OK": the highlighted entry applied to the working path, or the working
// path itself, becomes the start directory. False keeps the chooser open.
bool choose(HWND dialog) {
    char chosen[PATH_BUFFER_SIZE];
    memcpy(chosen, working_path, sizeof chosen);
    if (!apply_entry(dialog, chosen))
        return false;
    // The settings file keeps one value a line.
    if (strpbrk(chosen, "\r\n")) {
        warn(dialog, "The directory\n" + display_path(chosen) +
                         "\ncannot be the start directory:\nthe settings file cannot keep a "
                         "name with a line break.");
        return false;
    }
    memcpy(Settings.startdir, chosen, sizeof Settings.startdir);
    return true;
}

} // namespace

BOOL directory_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        snprintf(working_path, sizeof working_path, "%s", Settings.startdir);
        show_path(dialog, working_path);
        // A start directory that cannot be listed gives way to the root, even
        // if the user then cancels.
        if (!list(dialog, working_path)) {
            snprintf(Settings.startdir, sizeof Settings.startdir, "/");
            snprintf(working_path, sizeof working_path, "/");
            if (!list(dialog, working_path))
                SetDlgItemText(dialog, IDC_DIR_PATH, working_path);
        }
        return TRUE;

    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_DIR_LIST:
            if (HIWORD(lparam) == LBN_DBLCLK)
                browse(dialog);
            return TRUE;
        case IDC_DIR_OK:
            if (choose(dialog))
                EndDialog(dialog, 1);
            return TRUE;
        case IDC_DIR_CANCEL:
        case IDCANCEL:
            EndDialog(dialog, 1);
            return TRUE;
        case IDC_DIR_HELP:
            WinHelp(dialog, "KORVALIN.HLP", HELP_KEY, reinterpret_cast<DWORD_PTR>("directory"));
            return FALSE;
        }
        return FALSE;
    }
    return FALSE;
}
