// The console backend: no windows, for a terminal and scripts (korvalin-cli).
// What a person would do in the dialogs comes from a plan that the command
// line made: presses in turn, the file dialogs' answers, the message boxes'
// answers. A message box that is told goes to standard error, the status line
// of the main window becomes a progress line there when it is a terminal, and
// a cancel signal (Ctrl-C, SIGTERM, SIGHUP) reaches the run as the press that
// cancels it.
#pragma once

#include "platform/console/progress_line.h"
#include "platform/dialog_model.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// How one message box is met.
struct BoxReply {
    int answer = IDOK;
    // What standard error is told in the box's place, a message a line;
    // nothing when the box is not told.
    std::vector<std::string> told;
};

struct ConsolePlan {
    std::string program; // names the program before each text it tells
    // The presses made, one each time a dialog of this template waits for
    // input; a dialog with none left is closed as by its close box.
    std::map<std::string, std::deque<int>> presses;
    // The full paths the file dialogs return, in turn; with none left a file
    // dialog is cancelled.
    std::deque<std::string> picks;
    // The main window's status line, which feeds the progress line.
    int status_line_id = 0;
    // Meets each message box; without it a box's text is told as it stands
    // and given the answer that goes no further: OK, Cancel or No.
    std::function<BoxReply(const char* text, const char* caption, UINT style)> reply;
    // A dialog waits for input, before its next press is made; false drops
    // the presses left for it, so that it is closed.
    std::function<bool(layer::Dialog* dialog)> waits;
    // A cancel signal is pending at a pump step: true once it has been
    // delivered (as a press), false to try again at the next step.
    std::function<bool()> cancel;
};

class ConsoleBackend : public layer::Backend {
  public:
    // out_fd: standard output; err_fd: where texts and the progress line go.
    ConsoleBackend(int out_fd, int err_fd);

    void set_plan(ConsolePlan plan) { plan_ = std::move(plan); }

    // Writes a text on err_fd, "program: text" and a line end, clearing the
    // progress line first.
    void tell(std::string_view text);
    // Appends bytes to standard output, which takes them in blocks; false
    // once a write has failed (out_error tells why).
    bool write_out(std::string_view bytes);
    // Writes out what is held back; false when that failed.
    bool flush_out();
    // 0, or the errno of the first failed write to standard output: EPIPE
    // when its reader has gone.
    int out_error() const { return out_error_; }

    void dialog_created(layer::Dialog* dialog) override;
    void dialog_shown(layer::Dialog* dialog) override;
    void dialog_destroyed(layer::Dialog* dialog) override;
    void text_changed(layer::Dialog* dialog, layer::Control* control) override;
    void check_changed(layer::Dialog* dialog, layer::Control* control) override;
    void list_changed(layer::Dialog* dialog, layer::Control* control, layer::ListChange change,
                      int index) override;
    void wait_for_input(layer::Dialog* top) override;
    void poll_input() override;
    int message_box(layer::Dialog* owner, const char* text, const char* caption,
                    UINT style) override;
    bool open_file_name(const OPENFILENAME* ofn, std::string* chosen) override;
    void show_help(layer::Dialog* owner, const std::string& file, UINT command,
                   const std::string& key) override;
    int run_program(const std::vector<std::string>& argv) override;
    void beep(UINT type) override;
    void cursor_changed(bool wait) override;
    void repaint(layer::Dialog* dialog) override;

  private:
    ConsolePlan plan_;
    int out_fd_;
    int err_fd_;
    std::string out_;   // standard output held back
    int out_error_ = 0; // why standard output failed
    ProgressLine progress_;
    bool cancel_delivered_ = false;
    layer::Dialog* closed_ = nullptr; // closed by its close box and still open
};

// From now on Ctrl-C (SIGINT), SIGTERM and SIGHUP are noted instead of ending
// the process, and a write to a closed pipe fails with EPIPE instead of
// ending it; release_cancel_signals puts the earlier handling back. SIGTERM,
// or SIGINT after a first of them, also abandons the file contents being
// read (abandon_content_reads), so that the run stops at once.
void catch_cancel_signals();
void release_cancel_signals();
// The signal that stopped the run at once, else the first of those signals
// that arrived since catch_cancel_signals, or 0.
int caught_signal();

} // namespace console
