#include "compare/compare_run.h"

#include "common/globals.h"
#include "common/main_window.h"
#include "common/message_pump.h"
#include "common/run_control.h"
#include "common/warning.h"
#include "compare/changes_file.h"
#include "compare/path_case.h"
#include "compare/recorded_index.h"
#include "dialogs/dialog_procs.h"
#include "dialogs/file_pickers.h"
#include "dialogs/finish_sound.h"
#include "record/data_file.h"
#include "record/data_file_open.h"
#include "record/file_checksum.h"
#include "record/path_escape.h"
#include "record/tree_walk.h"
#include "record/walk_gaps.h"
#include "resources/resource.h"
#include "settings/settings.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// The streams' stdio buffers: one system call per 64 KiB.
constexpr size_t STREAM_BUFFER_SIZE = 64 * 1024;

FILE* changes_stream;  // the changes file while the run writes it
bool changes_found;    // an entry was found for the changes file
bool write_failed;     // a write to the changes file failed during this run
int write_errno;       // and why
std::string work_line; // the path being compared; reused so it keeps its capacity

// Notes a write to the changes file; the first failure's reason is kept.
void wrote(bool ok) {
    if (!ok && !write_failed) {
        write_failed = true;
        write_errno = errno;
    }
}

// The two names the walk never compares: the changes file and the settings file.
bool skipped_name(const char* name) {
    return strcmp(name, CHANGES_FILE_NAME) == 0 || strcmp(name, SETTINGS_FILE) == 0;
}

void compare_file(const std::string& dir, const ffblk& found) {
    if (skipped_name(found.ff_name))
        return;
    work_line.assign(dir).append(found.ff_name);
    static std::string shown;
    SetDlgItemText(main_window, IDC_MAIN_STATUS, shown_path(work_line, &shown));
    uint32_t crc = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    int64_t size = 0;
    if (find_recorded(work_line.c_str(), &crc, &time, &date, &size)) {
        unsigned differences = 0;
        if (CheckFlags[CHECK_CRC]) {
            int error = 0;
            const uint32_t current =
                file_crc32_at(finddirfd(&found), found.ff_name, &error, &found.ff_device);
            // Contents that cannot be read now are told at the end, not
            // taken for a change.
            if (error)
                note_unread_file(work_line, error);
            else if (current != crc)
                differences |= CHANGED_CRC;
        }
        if (CheckFlags[CHECK_TIME] && found.ff_ftime != time)
            differences |= CHANGED_TIME;
        if (CheckFlags[CHECK_DATE] && found.ff_fdate != date)
            differences |= CHANGED_DATE;
        if (CheckFlags[CHECK_SIZE] && found.ff_fsize != size)
            differences |= CHANGED_SIZE;
        if (differences) {
            changes_found = true;
            const ChangedValues values{date,           found.ff_fdate, time,
                                       found.ff_ftime, size,           found.ff_fsize};
            wrote(write_changed_entry(changes_stream, work_line, differences, values));
        }
    } else if (CheckFlags[CHECK_NEW]) {
        changes_found = true;
        wrote(write_new_entry(changes_stream, work_line, found.ff_fdate, found.ff_ftime,
                              found.ff_fsize));
    }
}

// Every recorded path, the first field of each entry line, that no longer
// exists gets a deleted entry. The lines are the index's, read once: a path
// the walk has just found exists and is not looked at again.
void deleted_files_pass() {
    SetDlgItemText(main_window, IDC_MAIN_STATUS, "Checking for deleted files...");
    const size_t count = recorded_entry_count();
    std::string path;
    for (size_t i = 0; i < count && RunState != RUN_IDLE; ++i) {
        pump_one_message();
        std::string_view recorded;
        bool found = false;
        // A path with a NUL byte in it names no file.
        if (!recorded_line_path(i, &recorded, &found) || found ||
            recorded.find('\0') != std::string_view::npos)
            continue;
        path.assign(recorded);
        if (file_exists(path.c_str()))
            continue;
        changes_found = true;
        wrote(write_deleted_entry(changes_stream, path));
    }
}

void close_data_file() {
    fclose(data_stream);
    data_stream = nullptr;
}

} // namespace

void compare_tree(const std::string& dir) {
    walk_tree(dir, recursion_flag != 0, compare_file);
}

BOOL compare_command(HWND window) {
    if (RunState == RUN_RECORDING)
        return FALSE;
    if (RunState == RUN_COMPARING) {
        RunState = RUN_IDLE; // the cancel; the running comparison sees it at its next test
        return FALSE;
    }
    exit_requested = 0;
    read_check_boxes();
    if (!pick_compare_file(window))
        return FALSE;
    UpdateWindow(window);

    std::string message;
    data_stream = open_data_file(Settings.storage, DataFileUse::read, &message);
    if (!data_stream) {
        warn(window, message);
        return FALSE;
    }
    DataFileHeader header;
    const DataFileRead read = read_data_file_header(data_stream, &header);
    if (read != DataFileRead::ok) {
        close_data_file();
        if (read == DataFileRead::not_data_file)
            MessageBox(window, "Invalid file", "", MB_OK | MB_ICONHAND);
        else
            warn(window, "The data file\n" + display_path(Settings.storage) +
                             "\nhas a damaged header and cannot be compared.");
        return FALSE;
    }
    // Flags are flags: any non-zero value is 1.
    const int16_t header_crc = header.crc_recorded != 0;
    const int16_t header_recursion = header.recursion != 0;
    if (header.startdir.back() != '/')
        header.startdir += '/';
    if (header.startdir.size() >= sizeof Settings.startdir) {
        close_data_file();
        warn(window, "The data file\n" + display_path(Settings.storage) +
                         "\nnames a start directory longer than a path can be.");
        return FALSE;
    }
    if (CheckFlags[CHECK_CRC] > header_crc) {
        if (MessageBox(window, "No CRC-information in changes-file.\nContinue anyway?", "",
                       MB_YESNO | MB_ICONQUESTION) == IDNO) {
            close_data_file();
            return FALSE;
        }
        CheckFlags[CHECK_CRC] = 0; // for this run; box 107 keeps its state
    }

    const HCURSOR previous_cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    bool indexed = false;
    try {
        indexed = open_recorded_index(data_stream, header_crc, &message);
        if (!indexed)
            message = "cannot be compared:\n" + message;
    } catch (const std::bad_alloc&) {
        close_recorded_index();
        message = "is too large to compare: there is not enough memory.";
    }
    if (!indexed) {
        close_data_file();
        SetCursor(previous_cursor);
        warn(window, "The data file\n" + display_path(Settings.storage) + "\n" + message);
        return FALSE;
    }
    const std::string changes_path = changes_file_path();
    changes_stream = create_changes_file(changes_path, &message);
    if (!changes_stream) {
        close_recorded_index();
        close_data_file();
        SetCursor(previous_cursor);
        warn(window, message);
        return FALSE;
    }
    static char changes_buffer[STREAM_BUFFER_SIZE];
    setvbuf(changes_stream, changes_buffer, _IOFBF, sizeof changes_buffer);

    // The data file is accepted: its header replaces the program's values.
    crc_recorded = header_crc;
    recursion_flag = header_recursion;
    memcpy(Settings.startdir, header.startdir.c_str(), header.startdir.size() + 1);
    fold_path_case(Settings.startdir);
    SetDlgItemText(window, IDC_MAIN_PATH, display_path(Settings.startdir).c_str());

    write_failed = false;
    wrote(write_changes_header(changes_stream, Settings.startdir, header.stamp));
    changes_found = false;
    changes_incomplete = false;
    clear_walk_gaps();
    start_run(RUN_COMPARING, IDC_MAIN_COMPARE);
    findroot(Settings.startdir);
    compare_tree(Settings.startdir);
    if (CheckFlags[CHECK_DELETED] && RunState != RUN_IDLE)
        deleted_files_pass();

    std::string write_error;
    if (write_failed)
        write_error =
            std::string("The changes file could not be written: ") + strerror(write_errno);
    if (!close_changes_file(changes_stream, write_failed ? &message : &write_error))
        write_failed = true;
    changes_stream = nullptr;
    close_data_file();
    close_recorded_index();
    play_finish_sound();
    SendDlgItemMessage(window, IDC_MAIN_COMPARE, WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>("COMPARE to 1"));
    SetCursor(previous_cursor);
    finish_run();

    report_walk_gaps(window);
    if (write_failed) {
        changes_incomplete = true;
        warn(window, write_error + "\nThe results shown are incomplete.");
    }
    if (changes_found)
        DialogBox(instance_handle, "DIALOG_3", window, results_dialog_proc);
    else
        MessageBox(window, NO_CHANGES_TEXT, "", MB_OK | MB_ICONEXCLAMATION);
    if (!remove_changes_file(changes_path, &message))
        warn(window, message);
    SetDlgItemText(window, IDC_MAIN_STATUS, "");
    leave_run();
    if (exit_requested == 1) {
        close_main_window();
        return TRUE;
    }
    return FALSE;
}
