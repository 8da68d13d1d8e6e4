// The dialog model: every dialog and control the program has, with all their
// state (texts, check states, list items, selection). Backends only show the
// model and turn user input into messages through the calls at the end.
#pragma once

#include "platform/list_lines.h"
#include "platform/platform.h"

#include <string>
#include <vector>

namespace layer {

enum class ControlKind { PushButton, CheckBox, RadioButton, Text, Shade, WhiteRect, ListBox };

struct Control {
    const ControlTemplate* source;
    ControlKind kind;
    std::string text;
    UINT check = 0;
    // A list box's lines, each with the real name beside it that DlgDirList
    // listed or AddListFileLine added ("" for other lines); the directory
    // DlgDirList listed last.
    ListLines items;
    std::string listed_directory;
    int selection = -1;
    void* view = nullptr; // the backend's widget
    bool enabled = true;
};

struct Dialog {
    const DialogTemplate* source;
    DLGPROC proc;
    Dialog* owner;
    std::string caption;
    std::vector<Control> controls;
    bool ended = false;
    int result = 0;
    void* view = nullptr; // the backend's window
    // The control find_control found last, looked at first: a run sets the
    // status line once per file.
    size_t last_found = 0;
};

// What changed in a list box, for the backends' views.
enum class ListChange { Reset, Added, Inserted, Deleted, Selected };

class Backend {
  public:
    virtual ~Backend() = default;

    // A dialog was built from its template (before WM_INITDIALOG) and is to be
    // shown (after it); it is gone after dialog_destroyed.
    virtual void dialog_created(Dialog* dialog) = 0;
    virtual void dialog_shown(Dialog* dialog) = 0;
    virtual void dialog_destroyed(Dialog* dialog) = 0;

    virtual void text_changed(Dialog* dialog, Control* control) = 0;
    virtual void check_changed(Dialog* dialog, Control* control) = 0;
    virtual void list_changed(Dialog* dialog, Control* control, ListChange change, int index) = 0;
    // EnableWindow was called on the control (a backend without controls
    // has nothing to show).
    virtual void enabled_changed(Dialog* /*dialog*/, Control* /*control*/) {}

    // The modal loop of `top` has nothing to dispatch: wait until the user
    // acts (the input is posted with the calls below) or the dialog ends.
    virtual void wait_for_input(Dialog* top) = 0;
    // One pump step: let pending input be posted, never wait.
    virtual void poll_input() = 0;
    // The same while a walk waits for a read-ahead worker: no step of the
    // classic loop. A script gives no input here.
    virtual void poll_input_aside() {}

    virtual int message_box(Dialog* owner, const char* text, const char* caption, UINT style) = 0;
    // ofn->lpstrInitialDir names the folder to open in. On OK the chosen full
    // path is in chosen; it is the layer that copies it into ofn->lpstrFile.
    virtual bool open_file_name(const OPENFILENAME* ofn, std::string* chosen) = 0;
    // command: HELP_CONTENTS or HELP_KEY (key then names the topic); file is
    // the help file found, or empty when there is none.
    virtual void show_help(Dialog* owner, const std::string& file, UINT command,
                           const std::string& key) = 0;
    // Starts argv[0] with argv without waiting (platform/program_start.h);
    // 0, or the errno of why it could not start.
    virtual int run_program(const std::vector<std::string>& argv) = 0;
    virtual void beep(UINT type) = 0;
    virtual void cursor_changed(bool wait) = 0;
    virtual void repaint(Dialog* dialog) = 0;
};

void set_backend(Backend* backend);
Backend& backend();

Dialog* dialog_of(HWND window); // nullptr when the dialog no longer exists
HWND handle_of(Dialog* dialog);
Control* find_control(Dialog* dialog, int id);
// Adds a line to list box c as LB_ADDSTRING or (insert) LB_INSERTSTRING at
// index does, with name beside it; shown: the text is prefix and name as
// display_path shows it, else prefix is the whole text. The line's index, or
// LB_ERR, or LB_ERRSPACE when the line is too long to hold.
LRESULT add_list_line(Dialog* dialog, Control* c, bool insert, int index, std::string_view prefix,
                      std::string_view name, bool shown);
// The innermost dialog that is running modally, or nullptr.
Dialog* top_dialog();
// What Esc and the close box answer a message box of this style: IDCANCEL
// where it has a Cancel button, IDOK for a single OK button, IDNO for an
// MB_YESNO box marked MB_ESCAPENO; 0 when they do nothing.
int escape_answer(UINT style);

// User input, posted by the backends. Auto check boxes and radio buttons change
// state at once, as they do on the screen; the command then reaches the
// dialog procedure when the message is dispatched.
// A press of a disabled control does nothing, as a click on a greyed button.
void user_pressed(Dialog* dialog, int id);
void user_selected(Dialog* dialog, int id, int index);
void user_double_clicked(Dialog* dialog, int id, int index);
void user_key(Dialog* dialog, WPARAM key); // VK_ESCAPE or VK_RETURN
// A key pressed in list box id: a list box that wants keys tells its dialog.
void user_list_key(Dialog* dialog, int id, WPARAM key);
void user_closed(Dialog* dialog); // the window's close box
void post_message(Dialog* dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Drops every dialog and queued message, as after a script that stopped in
// the middle of a dialog; for tests that go on in the same process.
void reset_dialogs();

// Finds the help file beside the executable or in the installed data folder;
// empty when there is none.
std::string locate_help_file(const char* name);

} // namespace layer
