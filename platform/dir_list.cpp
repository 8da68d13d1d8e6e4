// The directory list of a dialog: the subdirectories of one directory in a
// list box, each line's real name kept beside its shown text.
#include "platform/dialog_model.h"
#include "text/display_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using layer::Control;

// The directory to list, opened as a directory. A step one level down from
// the directory the list shows is taken from that directory and never through
// a link: a listed subdirectory swapped for a link since is refused as no
// longer a directory. Any other path is opened as the user gave it.
int open_directory(const Control& list, const std::string& path) {
    const std::string& shown = list.listed_directory;
    const bool one_down = !shown.empty() && path.size() > shown.size() + 1 &&
                          path.compare(0, shown.size(), shown) == 0 && path.back() == '/' &&
                          path.find('/', shown.size()) == path.size() - 1;
    if (!one_down)
        return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int parent = open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return -1;
    const std::string name = path.substr(shown.size(), path.size() - shown.size() - 1);
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    close(parent);
    errno = error == ELOOP ? ENOTDIR : error;
    return fd;
}

// A list line: the shown name in brackets. Built by appending, which also
// keeps gcc 12 from a false -Wrestrict warning on "[" + name + "]".
std::string bracketed(const std::string& shown) {
    std::string line;
    line.reserve(shown.size() + 2);
    line.append(1, '[').append(shown).append(1, ']');
    return line;
}

// The names of the subdirectories, in the directory's own order; false with
// errno set when the directory cannot be read to its end.
bool read_subdirectories(int fd, std::vector<std::string>* names) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        errno = error;
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        // Dot-named directories are ordinary ones here; "[..]" is added by
        // the caller where there is a directory above.
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        // The entry's type, where the directory tells it, is the entry's own
        // (a link is DT_LNK); otherwise it is looked at without following.
        bool directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            directory = fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(st.st_mode);
        }
        if (directory)
            names->push_back(entry->d_name);
    }
    const int error = errno;
    closedir(dir);
    errno = error;
    return error == 0;
}

} // namespace

using namespace layer;

int DlgDirList(HWND window, const char* path, int list_id, int static_id, UINT) {
    Dialog* d = dialog_of(window);
    Control* list = find_control(d, list_id);
    if (!list || list->kind != ControlKind::ListBox || !path) {
        errno = EINVAL;
        return 0;
    }
    const std::string directory(path);
    const int fd = open_directory(*list, directory);
    if (fd < 0)
        return 0;
    std::vector<std::string> names;
    if (!read_subdirectories(fd, &names))
        return 0;
    // The whole listing was read: only now does the list change.
    SendDlgItemMessage(window, list_id, LB_RESETCONTENT, 0, 0);
    if (directory.size() > 1 &&
        directory.find_last_of('/', directory.size() - 2) != std::string::npos)
        names.push_back("..");
    // Each line with its real name, put in the order the list box sorts by
    // (the same comparison, kept stable): each line then goes at the end of
    // the list instead of into the middle of a long one.
    std::vector<std::pair<std::string, std::string>> lines;
    lines.reserve(names.size());
    for (std::string& name : names)
        lines.emplace_back(bracketed(display_path(name)), std::move(name));
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        return strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
    });
    for (const auto& [line, name] : lines)
        add_list_line(d, list, false, 0, line, name, false);
    list->listed_directory = directory;
    SetDlgItemText(window, static_id, display_path(directory).c_str());
    return 1;
}

BOOL DlgDirSelectEx(HWND window, char* buffer, int size, int list_id) {
    const Control* list = find_control(dialog_of(window), list_id);
    if (!list || list->kind != ControlKind::ListBox || list->selection < 0)
        return FALSE;
    const std::string_view name = list->items.name(static_cast<size_t>(list->selection));
    if (name.empty() || name.size() + 1 > static_cast<size_t>(size))
        return FALSE;
    memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    return TRUE;
}
