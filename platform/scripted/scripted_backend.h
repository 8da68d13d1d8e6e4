// The scripted backend: no windows. The user's actions come from a script, and
// everything the user would see is written to a transcript. The script and the
// transcript are described in docs/driving.md.
#pragma once

#include "platform/dialog_model.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace scripted {

enum class ActionKind { Press, Check, Select, DoubleClick, Key, Answer, Escape, Pick, Wait };

struct Action {
    ActionKind kind;
    int id = 0;       // control id (press, check, select, dblclick, key); answer code; wait count
    int value = 0;    // check state, list index or key code
    std::string path; // pick: the path, empty for cancel
    int line = 0;     // script line, for messages
};

// The script cannot go on: no answer for what the program shows, an action of
// the wrong kind, or the script ended with a dialog open.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses a script; throws ScriptError naming the line on a bad one.
std::vector<Action> parse_script(const std::string& text);

class ScriptedBackend : public layer::Backend {
  public:
    // The transcript goes to echo line by line; without a stream its lines are
    // kept for transcript(), so that a run of a million files holds none of them.
    // Only the program thread may use echo meanwhile: its lines take no lock.
    ScriptedBackend(std::vector<Action> script, FILE* echo);

    const std::vector<std::string>& transcript() const { return lines_; }
    size_t actions_left() const { return script_.size() - next_; }

    void dialog_created(layer::Dialog* dialog) override;
    void dialog_shown(layer::Dialog* dialog) override;
    void dialog_destroyed(layer::Dialog* dialog) override;
    void text_changed(layer::Dialog* dialog, layer::Control* control) override;
    void check_changed(layer::Dialog* dialog, layer::Control* control) override;
    void enabled_changed(layer::Dialog* dialog, layer::Control* control) override;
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

  protected:
    // Appends a line to the transcript; a test's own backend may add lines.
    void emit(std::string_view line);

  private:
    // A line is built in line_, reused for every line, and ended by end_line.
    std::string& begin_line();
    void end_line();
    // The next action that is not a wait; a pending wait ends here, because
    // the program now waits for the user. Throws when the script has ended.
    const Action& take_action(const std::string& what_is_open);
    void apply_to_dialog(const Action& action, layer::Dialog* top, const char* when);

    std::vector<Action> script_;
    size_t next_ = 0;
    long pump_steps_ = 0; // pump steps counted by the pending wait
    FILE* echo_;
    std::string line_;
    std::vector<std::string> lines_;
};

// A text as the transcript shows it: in double quotes, with backslash, quote
// and control bytes escaped C-style.
std::string quote(std::string_view text);
// The same, appended to out.
void append_quoted(std::string& out, std::string_view text);

} // namespace scripted
