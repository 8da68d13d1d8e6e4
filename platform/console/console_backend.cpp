#include "platform/console/console_backend.h"

#include "files/file_contents.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace console {
namespace {

// Standard output goes out in blocks of this size.
constexpr size_t OUT_BLOCK = 64 * 1024;

constexpr int CANCEL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Set by the handler on whichever thread the signal reaches, read by the
// program thread.
std::atomic<int> first_signal{0};
std::atomic<int> stopping_signal{0}; // the one that stopped the run at once
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction earlier_actions[std::size(CANCEL_SIGNALS)];
struct sigaction earlier_pipe_action;

void note_signal(int number) {
    int none = 0;
    const bool first = first_signal.compare_exchange_strong(none, number);
    // SIGTERM, or Ctrl-C after a first cancel, stops at once: a begun
    // checksum is abandoned, which the window never does.
    if (number == SIGTERM || (number == SIGINT && !first)) {
        none = 0;
        stopping_signal.compare_exchange_strong(none, number);
        abandon_content_reads();
    }
}

// The answer of a box that goes no further.
int declining_answer(UINT style) {
    // The style also carries icon and default-button bits, so only the button set is compared.
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    }
    return IDOK;
}

} // namespace

ConsoleBackend::ConsoleBackend(int out_fd, int err_fd)
    : out_fd_(out_fd), err_fd_(err_fd), progress_(err_fd) {}

void ConsoleBackend::tell(std::string_view text) {
    progress_.clear();
    std::string line = plan_.program.empty() ? "" : plan_.program + ": ";
    line.append(text).append("\n");
    console_write(err_fd_, line); // nowhere to tell that standard error failed
}

bool ConsoleBackend::write_out(std::string_view bytes) {
    if (out_error_)
        return false;
    // Standard output may be the same terminal.
    progress_.clear();
    out_.append(bytes);
    // True may only mean that the bytes are held: a last part below 65536 bytes goes out, and can
    // fail, only in flush_out.
    return out_.size() < OUT_BLOCK || flush_out();
}

bool ConsoleBackend::flush_out() {
    if (out_error_)
        return false;
    const bool written = console_write(out_fd_, out_);
    out_.clear();
    // Kept for good: later calls of write_out and flush_out return false without another write.
    if (!written)
        out_error_ = errno;
    return written;
}

void ConsoleBackend::dialog_created(layer::Dialog*) {}

void ConsoleBackend::dialog_shown(layer::Dialog*) {}

void ConsoleBackend::dialog_destroyed(layer::Dialog* dialog) {
    // A later dialog could get the same address, and a stale pointer would end it at its first
    // wait without trying its close box.
    if (closed_ == dialog)
        closed_ = nullptr;
}

void ConsoleBackend::text_changed(layer::Dialog* dialog, layer::Control* control) {
    if (!dialog->owner && control->source->id == plan_.status_line_id)
        progress_.status(control->text);
}

void ConsoleBackend::check_changed(layer::Dialog*, layer::Control*) {}

void ConsoleBackend::list_changed(layer::Dialog*, layer::Control*, layer::ListChange, int) {}

// Each call takes one step. With presses {5, 6}, the first two calls press 5 and 6, the third
// closes the dialog, and a fourth ends it if it is still open.
void ConsoleBackend::wait_for_input(layer::Dialog* top) {
    std::deque<int>& presses = plan_.presses[top->source->name];
    if (plan_.waits && !plan_.waits(top))
        presses.clear();
    if (!presses.empty()) {
        const int id = presses.front();
        // Removed before the press is made, so that a wait nested inside it would find the next
        // press and not this one again.
        presses.pop_front();
        layer::user_pressed(top, id);
        return;
    }
    // A dialog that does not close by its close box is ended all the same:
    // nobody is there to do anything else.
    if (closed_ == top) {
        EndDialog(layer::handle_of(top), IDCANCEL);
        return;
    }
    // Set before the close, which may destroy the dialog: dialog_destroyed must find the pointer
    // in order to reset it.
    closed_ = top;
    layer::user_closed(top);
}

void ConsoleBackend::poll_input() {
    // The signal stays noted after delivery, so cancel_delivered_ is what keeps the plan from
    // being asked again.
    if (first_signal != 0 && !cancel_delivered_ && plan_.cancel)
        cancel_delivered_ = plan_.cancel();
}

int ConsoleBackend::message_box(layer::Dialog*, const char* text, const char* caption, UINT style) {
    BoxReply reply{declining_answer(style), {text}};
    if (plan_.reply)
        reply = plan_.reply(text, caption, style);
    for (const std::string& message : reply.told)
        tell(message);
    return reply.answer;
}

bool ConsoleBackend::open_file_name(const OPENFILENAME*, std::string* chosen) {
    if (plan_.picks.empty())
        return false;
    *chosen = plan_.picks.front();
    plan_.picks.pop_front();
    return true;
}

// No help viewer, no other program, no sound, no cursor, no window to paint.
void ConsoleBackend::show_help(layer::Dialog*, const std::string&, UINT, const std::string&) {}

int ConsoleBackend::run_program(const std::vector<std::string>&) {
    return EPERM;
}

void ConsoleBackend::beep(UINT) {}

void ConsoleBackend::cursor_changed(bool) {}

void ConsoleBackend::repaint(layer::Dialog*) {}

void catch_cancel_signals() {
    first_signal = 0;
    stopping_signal = 0;
    resume_content_reads();
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // A read or write that the signal interrupts goes on.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(CANCEL_SIGNALS); ++i)
        sigaction(CANCEL_SIGNALS[i], &action, &earlier_actions[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &earlier_pipe_action);
}

void release_cancel_signals() {
    for (size_t i = 0; i < std::size(CANCEL_SIGNALS); ++i)
        sigaction(CANCEL_SIGNALS[i], &earlier_actions[i], nullptr);
    sigaction(SIGPIPE, &earlier_pipe_action, nullptr);
    resume_content_reads();
}

int caught_signal() {
    const int stopping = stopping_signal;
    return stopping ? stopping : first_signal.load();
}

} // namespace console
