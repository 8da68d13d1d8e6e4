#include "record/record_run.h"

#include "common/globals.h"
#include "common/message_pump.h"
#include "common/run_control.h"
#include "common/warning.h"
#include "dialogs/file_pickers.h"
#include "dialogs/finish_sound.h"
#include "files/regular_file.h"
#include "files/written_file.h"
#include "record/data_file.h"
#include "record/data_file_open.h"
#include "record/file_checksum.h"
#include "record/tree_walk.h"
#include "record/walk_gaps.h"
#include "resources/resource.h"
#include "settings/settings.h"
#include "text/path_escape.h"

#include <cerrno>
#include <ctime>
#include <string>

namespace {

// The data file's stdio buffer: one write() per 64 KiB of entry lines.
constexpr size_t DATA_STREAM_BUFFER_SIZE = 64 * 1024;

int16_t write_failed; // a write to the data file failed during this run
int write_errno;      // why the first of them failed
bool with_crc;        // entry lines carry a CRC-32
int16_t recursion;    // the walk enters subdirectories
FileEntry entry;      // reused for every file, so its path keeps its capacity
// The data file of the latest recording, its folder held while the file is
// unfinished: the terminal tool takes away through it what an interrupted
// recording leaves.
WrittenPlace data_place;

void note_write_failure() {
    if (!write_failed)
        write_errno = errno;
    write_failed = 1;
}

void record_file(const std::string& dir, const ffblk& found) {
    entry.path.assign(dir).append(found.ff_name);
    static std::string shown;
    SetDlgItemText(main_window, IDC_MAIN_STATUS, shown_path(entry.path, &shown));
    int error = 0;
    entry.crc = 0;
    if (with_crc) {
        entry.crc = found_crc32(found, &error);
        // A checksum abandoned half-way (korvalin-cli stopping at once)
        // records nothing of its file.
        if (content_reads_abandoned())
            return;
    }
    if (error)
        note_unread_file(entry.path, error);
    entry.time = found.ff_ftime;
    entry.date = found.ff_fdate;
    entry.size = found.ff_fsize;
    if (!write_entry(data_stream, entry, with_crc))
        note_write_failure();
}

// The questions before a recording: whether to take the time CRCs need,
// where to write, whether to replace a file there. False when the user
// stops. The folder of the data file is reached before the question about
// the file there, and place holds it: the file is written there, whatever
// takes the folder's name meanwhile.
bool confirm_recording(HWND window, WrittenPlace* place) {
    CheckFlags[CHECK_CRC] = static_cast<int16_t>(IsDlgButtonChecked(window, IDC_MAIN_CRC));
    if (CheckFlags[CHECK_CRC] &&
        MessageBox(window, "Computing CRC's may take some time.\nProceed anyway???",
                   "WARNING:", MB_YESNO | MB_ICONINFORMATION) == IDNO)
        return false;
    if (!pick_record_file(window))
        return false;
    // Another user's link is refused before anything is asked.
    *place = reach_written_file(Settings.storage, LinkRule::owned);
    if (!place->refused_link.empty()) {
        warn(nullptr, "The data file\n" + display_path(Settings.storage) +
                          "\ncannot be written:\n" + refused_link_text(place->refused_link));
        return false;
    }
    return !written_file_exists(*place) || MessageBox(window, "File exists!\nOverwrite?", "Warning",
                                                      MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

// The header, then an entry per file of the walk, into the open data file.
void write_data_file(time_t started) {
    static char buffer[DATA_STREAM_BUFFER_SIZE];
    setvbuf(data_stream, buffer, _IOFBF, sizeof buffer);
    with_crc = CheckFlags[CHECK_CRC] != 0;
    tm local;
    localtime_r(&started, &local);
    DataFileHeader header;
    header.stamp = format_stamp(local);
    header.crc_recorded = CheckFlags[CHECK_CRC];
    header.recursion = recursion;
    header.startdir = Settings.startdir;
    if (!write_header(data_stream, header))
        note_write_failure();

    clear_walk_gaps();
    start_run(RUN_RECORDING, IDC_MAIN_RECORD);
    findroot(Settings.startdir);
    record_tree(Settings.startdir);

    // A buffered stream reports a full disk only when it writes out its buffer.
    if (fflush(data_stream) != 0)
        note_write_failure();
    if (fclose(data_stream) != 0)
        note_write_failure();
    data_stream = nullptr;
}

// Puts the window back as it was before the run and tells how it ended.
// True when the data file is whole.
bool finish_recording(HWND window, HCURSOR previous_cursor) {
    SetDlgItemText(window, IDC_MAIN_STATUS, "");
    SetCursor(previous_cursor);
    play_finish_sound();
    SendDlgItemMessage(window, IDC_MAIN_RECORD, WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>("RECORD 1"));
    const bool cancelled = finish_run();
    if (cancelled)
        warn(nullptr, UNFINISHED_DATA_FILE_TEXT);
    if (write_failed)
        warn(nullptr, DATA_FILE_NO_GOOD_TEXT);
    report_walk_gaps(nullptr);
    leave_run();
    return !cancelled && !write_failed;
}

bool cancelled() {
    return RunState == RUN_IDLE;
}

} // namespace

void record_tree(const std::string& dir) {
    // The data file is looked at by the walk alone, at its own moment.
    findahead_begin(dir.c_str(), recursion != 0, with_crc ? &CRC32_DIGEST : nullptr, nullptr,
                    cancelled);
    findahead_own_file(Settings.storage);
    walk_tree(dir, recursion != 0, record_file);
    findahead_end();
}

void record_command(HWND window) {
    if (RunState == RUN_COMPARING)
        return;
    if (RunState == RUN_RECORDING) {
        cancel_run(); // the walk sees it at its next test
        return;
    }
    const time_t started = time(nullptr);
    recursion = static_cast<int16_t>(read_setting(SETTING_RECURSION));
    data_place = WrittenPlace();
    WrittenPlace place;
    if (!confirm_recording(window, &place))
        return;
    UpdateWindow(window);
    write_failed = 0;
    write_errno = 0;
    const HCURSOR previous_cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    std::string message;
    data_stream = create_data_file(Settings.storage, &place, &message);
    if (!data_stream) {
        SetCursor(previous_cursor);
        warn(nullptr, message);
        return;
    }
    data_place = std::move(place);
    write_data_file(started);
    if (finish_recording(window, previous_cursor))
        data_place = WrittenPlace();
}

int data_file_write_error() {
    return write_errno;
}

UnfinishedDataFile remove_unfinished_data_file() {
    if (data_place.folder < 0)
        return UnfinishedDataFile::none;
    const bool removed = remove_written_file(data_place);
    const int why = errno;
    data_place = WrittenPlace();
    errno = why;
    return removed ? UnfinishedDataFile::removed : UnfinishedDataFile::left;
}
