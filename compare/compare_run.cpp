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
#include "files/changes_file_io.h"
#include "record/data_file.h"
#include "record/data_file_open.h"
#include "record/file_checksum.h"
#include "record/tree_walk.h"
#include "record/walk_gaps.h"
#include "resources/resource.h"
#include "settings/settings.h"
#include "text/path_escape.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The streams' stdio buffers: one system call per 64 KiB.
constexpr size_t STREAM_BUFFER_SIZE = 64 * 1024;

FILE* changes_stream;  // the changes file while the run writes it
bool changes_found;    // an entry was found for the changes file
bool write_failed;     // a write to the changes file failed during this run
int write_errno;       // and why
std::string work_line; // the path being compared; reused so it keeps its capacity

// Notes a write to the changes file; the first failure's reason is kept.
void note_write(bool ok) {
    if (!ok && !write_failed) {
        write_failed = true;
        write_errno = errno;
    }
}

// The program's own files, which the walk passes over: this run's changes
// file and the settings file in use, known by device and inode, so that
// another file of either name, anywhere in the tree, is compared like any
// other. The run fills it before the walk.
std::vector<FileIdentity> own_files;
std::optional<FileIdentity> also_own_file;
std::function<void(const ComparedChange&)> change_watcher;

bool is_own_file(const ffblk& found) {
    for (const FileIdentity& own : own_files)
        if (own.device == found.ff_device && own.inode == found.ff_inode)
            return true;
    return false;
}

void note_own_files() {
    own_files.clear();
    FileIdentity changes;
    if (descriptor_identity(changes_reader, &changes))
        own_files.push_back(changes);
    FileIdentity settings;
    if (GetProfileFileIdentity(SETTINGS_FILE, &settings.device, &settings.inode))
        own_files.push_back(settings);
    if (also_own_file)
        own_files.push_back(*also_own_file);
}

void compare_file(const std::string& dir, const ffblk& found) {
    if (is_own_file(found))
        return;
    work_line.assign(dir).append(found.ff_name);
    static std::string shown;
    SetDlgItemText(main_window, IDC_MAIN_STATUS, shown_path(work_line, &shown));
    uint32_t crc = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    int64_t size = 0;
    const int recorded = find_recorded(work_line.c_str(), &crc, &time, &date, &size);
    if (recorded == LOOKUP_UNANSWERED) {
        // The index was cancelled, or failed: the walk stops as after a
        // cancel, and nothing is known of this file.
        RunState = RUN_IDLE;
        return;
    }
    if (recorded) {
        unsigned differences = 0;
        FileValues now{found.ff_fsize, found.ff_ftime, found.ff_fdate};
        if (CheckFlags[CHECK_CRC]) {
            int error = 0;
            const uint32_t current = found_crc32(found, &error);
            // A checksum abandoned half-way (korvalin-cli stopping at once)
            // tells nothing of its file.
            if (content_reads_abandoned())
                return;
            // Contents that cannot be read now are told at the end, not
            // taken for a change.
            if (error)
                note_unread_file(work_line, error);
            else if (current != crc)
                differences |= check_bit(CHECK_CRC);
            now.crc = current;
            now.has_crc = !error;
        }
        if (CheckFlags[CHECK_TIME] && found.ff_ftime != time)
            differences |= check_bit(CHECK_TIME);
        if (CheckFlags[CHECK_DATE] && found.ff_fdate != date)
            differences |= check_bit(CHECK_DATE);
        if (CheckFlags[CHECK_SIZE] && found.ff_fsize != size)
            differences |= check_bit(CHECK_SIZE);
        if (differences) {
            changes_found = true;
            const ChangedValues values{date,           found.ff_fdate, time,
                                       found.ff_ftime, size,           found.ff_fsize};
            note_write(write_changed_entry(changes_stream, work_line, differences, values));
            changes_identities.push_back({found.ff_device, found.ff_inode});
            if (change_watcher)
                change_watcher({ChangesKind::CHANGED,
                                work_line,
                                differences,
                                {size, time, date, crc, crc_recorded != 0},
                                now});
        }
    } else if (CheckFlags[CHECK_NEW]) {
        changes_found = true;
        note_write(write_new_entry(changes_stream, work_line, found.ff_fdate, found.ff_ftime,
                                   found.ff_fsize));
        changes_identities.push_back({found.ff_device, found.ff_inode});
        if (change_watcher)
            change_watcher({ChangesKind::NEW,
                            work_line,
                            0,
                            {},
                            {found.ff_fsize, found.ff_ftime, found.ff_fdate}});
    }
}

// The paths the deleted-files pass found gone, for the watcher: their bytes
// one after another, and where each ends. Copied, since a recorded line's
// path is the index's to keep only until the next line is read.
struct GonePaths {
    std::string bytes;
    std::vector<size_t> ends;
};

// The recorded values of the files the deleted-files pass found gone, for
// the watcher; looked up once the pass has tested every line, so that the
// lookups mark no path found while it runs.
void watch_deleted(const GonePaths& gone) {
    std::string path;
    size_t begin = 0;
    for (const size_t end : gone.ends) {
        path.assign(gone.bytes, begin, end - begin);
        begin = end;
        FileValues before;
        before.has_crc = crc_recorded != 0;
        if (find_recorded(path.c_str(), &before.crc, &before.time, &before.date, &before.size) != 1)
            before = {};
        change_watcher({ChangesKind::DELETED, path, 0, before, {}});
    }
}

// The deleted-files pass pumps inside the test of a long path too, so that a
// crafted path of many megabytes can be cancelled and the window repainted.
bool pump_and_go_on() {
    pump_one_message();
    return RunState != RUN_IDLE;
}

// Every recorded path, the first field of each entry line, whose file is no
// longer there gets a deleted entry. The lines are the index's, read once: a
// path the walk has just found is there and is not looked at again.
void deleted_files_pass() {
    SetDlgItemText(main_window, IDC_MAIN_STATUS, "Checking for deleted files...");
    // A walk that looked nothing up has not read the data file yet.
    if (!ready_recorded_index())
        return;
    const size_t count = recorded_entry_count();
    // Paths come in the walk's order: most lie in the directory before.
    ReachedDirectory kept;
    GonePaths gone; // for the watcher
    for (size_t i = 0; i < count && RunState != RUN_IDLE; ++i) {
        pump_one_message();
        std::string_view recorded;
        bool found = false;
        // A path with a NUL byte in it names no file.
        if (!recorded_line_path(i, &recorded, &found) || found ||
            recorded.find('\0') != std::string_view::npos)
            continue;
        // A test cut short by a cancel tells nothing: no entry.
        if (recorded_file_present(recorded, Settings.startdir, pump_and_go_on, &kept) !=
            Presence::gone)
            continue;
        changes_found = true;
        note_write(write_deleted_entry(changes_stream, recorded));
        if (change_watcher) {
            gone.bytes.append(recorded);
            gone.ends.push_back(gone.bytes.size());
        }
    }
    forget_directory(&kept);
    if (change_watcher)
        watch_deleted(gone);
}

// What a comparison holds between its steps. Each step opens some of it;
// release_comparison closes whatever is open, on the way out of every step.
// The changes file outlives the walk: the results dialog reads it back.
struct Comparison {
    DataFileHeader header;
    int16_t header_crc = 0; // the header's flags, any non-zero value being 1
    int16_t header_recursion = 0;
    HCURSOR previous_cursor = nullptr;
    bool cursor_set = false; // the wait cursor is up, previous_cursor to come back
    std::string changes_path;
};

// Why a comparison cannot go on, told once what it held is released; no
// text when there is nothing to tell (the user said no).
struct Refusal {
    std::string text;
    const char* caption = "WARNING:";
    UINT style = MB_OK | MB_ICONEXCLAMATION;
};

// What the walk held: the files it wrote and read, the index, the wait cursor.
void release_walk(Comparison* c) {
    if (changes_stream) {
        fclose(changes_stream);
        changes_stream = nullptr;
    }
    if (data_stream) {
        fclose(data_stream);
        data_stream = nullptr;
    }
    close_recorded_index();
    if (c->cursor_set) {
        SetCursor(c->previous_cursor);
        c->cursor_set = false;
    }
}

// All of it, the changes file removed and its reader closed, so that the next
// comparison starts with nothing open.
void release_comparison(HWND window, Comparison* c) {
    release_walk(c);
    if (changes_reader < 0)
        return;
    std::string message;
    const bool removed = remove_changes_file(c->changes_path, changes_reader, &message);
    changes_reader = -1;
    if (!removed)
        warn(window, message);
}

// Opens the chosen data file and reads its header; when the comparison asks
// for CRCs the file lacks, the user may go on without them.
bool read_compared_header(HWND window, Comparison* c, Refusal* refusal) {
    data_stream = open_data_file(Settings.storage, &refusal->text);
    if (!data_stream)
        return false;
    const DataFileRead read = read_data_file_header(data_stream, &c->header);
    if (read == DataFileRead::not_data_file) {
        *refusal = {"Invalid file", "", MB_OK | MB_ICONHAND};
        return false;
    }
    const std::string named = "The data file\n" + display_path(Settings.storage);
    if (read != DataFileRead::ok) {
        refusal->text = named + "\nhas a damaged header and cannot be compared.";
        return false;
    }
    c->header_crc = c->header.crc_recorded != 0;
    c->header_recursion = c->header.recursion != 0;
    std::string& startdir = c->header.startdir;
    // Only a directory named plainly is walked: a relative one would depend on
    // where the program was started, and a ".." would lead out of the tree
    // the path seems to name.
    if (!plain_start_directory(startdir, &startdir)) {
        refusal->text =
            named + "\nhas a damaged header and cannot be compared:\nits start directory\n" +
            display_path(startdir) + "\nis not an absolute path free of \".\" and \"..\".";
        return false;
    }
    if (startdir.size() >= sizeof Settings.startdir) {
        refusal->text = named + "\nnames a start directory longer than a path can be.";
        return false;
    }
    if (CheckFlags[CHECK_CRC] > c->header_crc) {
        if (MessageBox(window, "No CRC-information in changes-file.\nContinue anyway?", "",
                       MB_YESNO | MB_ICONQUESTION) == IDNO)
            return false;
        CheckFlags[CHECK_CRC] = 0; // for this run; box 107 keeps its state
    }
    return true;
}

// The changes file, under the wait cursor.
bool open_run_files(Comparison* c, Refusal* refusal) {
    c->previous_cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    c->cursor_set = true;
    c->changes_path = changes_file_path();
    changes_stream = create_changes_file(c->changes_path, &changes_reader, &refusal->text);
    if (!changes_stream)
        return false;
    static char changes_buffer[STREAM_BUFFER_SIZE];
    setvbuf(changes_stream, changes_buffer, _IOFBF, sizeof changes_buffer);
    return true;
}

// The data file is accepted: its header replaces the program's values.
void accept_header(HWND window, const Comparison& c) {
    crc_recorded = c.header_crc;
    recorded_recursion = c.header_recursion;
    memcpy(Settings.startdir, c.header.startdir.c_str(), c.header.startdir.size() + 1);
    fold_path_case(Settings.startdir);
    SetDlgItemText(window, IDC_MAIN_PATH, display_path(Settings.startdir).c_str());
}

void walk_and_note(const Comparison& c) {
    write_failed = false;
    note_write(write_changes_header(changes_stream, Settings.startdir, c.header.stamp));
    changes_found = false;
    changes_incomplete = false;
    changes_identities.clear();
    clear_walk_gaps();
    note_own_files();
    start_run(RUN_COMPARING, IDC_MAIN_COMPARE);
    open_recorded_index(data_stream, c.header_crc);
    findroot(Settings.startdir);
    compare_tree(Settings.startdir);
    if (CheckFlags[CHECK_DELETED] && RunState != RUN_IDLE)
        deleted_files_pass();
}

// Closes the run and shows what it found. Returns 1 when the results dialog
// asked to end the program and the main window was closed.
BOOL finish_comparison(HWND window, Comparison* c) {
    std::string write_error;
    std::string later_error; // a failure after the first is not told
    if (write_failed)
        write_error =
            std::string("The changes file could not be written: ") + strerror(write_errno);
    if (!close_changes_file(changes_stream, write_failed ? &later_error : &write_error))
        write_failed = true;
    changes_stream = nullptr;
    // Taken before the index closes: a data file that could not be indexed
    // is told instead of any result, since nothing was compared.
    const std::string index_failure = recorded_index_failure();
    play_finish_sound();
    SendDlgItemMessage(window, IDC_MAIN_COMPARE, WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>("COMPARE to 1"));
    release_walk(c);
    finish_run();

    report_walk_gaps(window);
    if (write_failed) {
        changes_incomplete = true;
        warn(window, write_error + "\nThe results shown are incomplete.");
    }
    // The list's lines hold their files' identities from here on.
    changes_identities.shrink_to_fit();
    if (!index_failure.empty())
        warn(window, "The data file\n" + display_path(Settings.storage) + "\n" + index_failure);
    else if (changes_found)
        DialogBox(instance_handle, "DIALOG_3", window, results_dialog_proc);
    else
        MessageBox(window, NO_CHANGES_TEXT, "", MB_OK | MB_ICONEXCLAMATION);
    release_comparison(window, c);
    std::vector<FileIdentity>().swap(changes_identities);
    SetDlgItemText(window, IDC_MAIN_STATUS, "");
    leave_run();
    if (exit_requested == 1) {
        close_main_window();
        return TRUE;
    }
    return FALSE;
}

bool cancelled() {
    return RunState == RUN_IDLE;
}

} // namespace

void compare_tree(const std::string& dir) {
    // Only recorded files are read ahead for their CRC.
    findahead_begin(dir.c_str(), recorded_recursion != 0,
                    CheckFlags[CHECK_CRC] ? &CRC32_DIGEST : nullptr, is_recorded, cancelled);
    findahead_own_file(changes_file_path().c_str());
    walk_tree(dir, recorded_recursion != 0, compare_file);
    findahead_end();
}

void watch_compared_changes(std::function<void(const ComparedChange&)> watcher) {
    change_watcher = std::move(watcher);
}

void compare_passes_over(const FileIdentity* file) {
    also_own_file = file ? std::optional<FileIdentity>(*file) : std::nullopt;
}

BOOL compare_command(HWND window) {
    if (RunState == RUN_RECORDING)
        return FALSE;
    if (RunState == RUN_COMPARING) {
        cancel_run(); // the running comparison sees it at its next test
        return FALSE;
    }
    exit_requested = 0;
    read_check_boxes();
    if (!pick_compare_file(window))
        return FALSE;
    UpdateWindow(window);

    Comparison c;
    Refusal refusal;
    const auto refuse = [&] {
        release_comparison(window, &c);
        if (!refusal.text.empty())
            MessageBox(window, refusal.text.c_str(), refusal.caption, refusal.style);
        return FALSE;
    };
    if (!read_compared_header(window, &c, &refusal))
        return refuse();
    // The start directory shows before the wait, and stays the data file's
    // even when the changes file cannot be made.
    accept_header(window, c);
    if (!open_run_files(&c, &refusal))
        return refuse();
    walk_and_note(c);
    return finish_comparison(window, &c);
}
