#include "dialogs/file_pickers.h"

#include "common/globals.h"

#include <cstring>
#include <sys/stat.h>

namespace {

constexpr char FILTERS[] = "All files (*.*)\0*.*\0"
                           "Use-files (*.use)\0*.use\0"
                           "Text-files (*.txt)\0*.txt\0"
                           "Data-files (*.dat)\0*.dat\0";

// APPROX: instead of making the folder the current directory, the dialog is
// told where to open; the program's current directory never changes, so
// nothing else resolves relative names differently after a picker.
int pick_file(HWND owner, char* held, const char* title, DWORD flags) {
    const std::string folder = picker_folder(held);
    // The dialog proposes the held file's name in that folder.
    const char* slash = strrchr(held, '/');
    char file[PATH_BUFFER_SIZE];
    snprintf(file, sizeof file, "%s", slash ? slash + 1 : held);

    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = FILTERS;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = folder.c_str();
    ofn.lpstrTitle = title;
    ofn.Flags = flags;
    if (!GetOpenFileName(&ofn))
        return 0;
    snprintf(held, PATH_BUFFER_SIZE, "%s", file);
    return 1;
}

} // namespace

std::string picker_folder(const char* held_path) {
    const char* slash = strrchr(held_path, '/');
    if (held_path[0] != '/' || !slash || slash == held_path)
        return "/";
    const std::string folder(held_path, static_cast<size_t>(slash - held_path));
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "/";
    return folder;
}

int pick_record_file(HWND owner) {
    return pick_file(owner, Settings.storage, "Enter file to store information to",
                     OFN_HIDEREADONLY | OFN_NOCHANGEDIR);
}

int pick_compare_file(HWND owner) {
    return pick_file(owner, Settings.storage, "Enter file containing recorded info",
                     OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR);
}

int pick_report_file(HWND owner) {
    return pick_file(owner, Settings.result, "Enter file to store results to",
                     OFN_HIDEREADONLY | OFN_NOCHANGEDIR);
}
