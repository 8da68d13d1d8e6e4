#include "dialogs/file_pickers.h"

#include "common/globals.h"
#include "files/directories.h"
#include "platform/user_directories.h"

#include <cstring>

namespace {

// Pairs of label and pattern, each ended by a NUL; the literal's own closing NUL adds the empty
// string that ends the list.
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
    // held must have room for PATH_BUFFER_SIZE bytes; sizeof would give only the size of the
    // pointer here.
    snprintf(held, PATH_BUFFER_SIZE, "%s", file);
    return 1;
}

bool is_directory(const std::string& path) {
    return directory_status(path) == 0;
}

} // namespace

std::string picker_folder(const char* held_path) {
    if (held_path[0] == '/') {
        const char* slash = strrchr(held_path, '/');
        // In "/DATA.USE" the only slash is the first character, and cutting before it would leave
        // an empty folder name.
        const std::string folder =
            slash == held_path ? "/"
                               : std::string(held_path, static_cast<size_t>(slash - held_path));
        if (is_directory(folder))
            return folder;
    }
    const std::string home = home_directory();
    return is_directory(home) ? home : "/";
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
