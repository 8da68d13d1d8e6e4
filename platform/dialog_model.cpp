// Dialogs, controls and the message queue, independent of any toolkit.
#include "platform/dialog_model.h"

#include "platform/program_start.h"
#include "platform/test_queries.h"
#include "text/display_path.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <strings.h>
#include <unistd.h>

namespace layer {
namespace {

// Borrowed, not owned. PeekMessage and PumpAside do nothing while it is null; everything that goes
// through backend() needs it set first.
Backend* current_backend = nullptr;
std::vector<Dialog*> live_dialogs; // in creation order; the modal ones are nested
// One queue serves all dialogs; each message carries the handle of the dialog it is for.
std::deque<MSG> queue;

// Cursor handles are small tokens; the backend only hears "wait" or not.
HCURSOR const ARROW_CURSOR = reinterpret_cast<HCURSOR>(uintptr_t{1});
HCURSOR const WAIT_CURSOR = reinterpret_cast<HCURSOR>(uintptr_t{2});
HCURSOR current_cursor = ARROW_CURSOR;

// The button and static types are values in the low style bits, not flags, so they are compared
// after masking. A WC_BUTTON of any type not listed is a push button, and an unknown class is
// plain text.
ControlKind control_kind(const ControlTemplate& t) {
    const char* cls = t.class_name;
    if (strcmp(cls, WC_BORCHECK) == 0)
        return ControlKind::CheckBox;
    if (strcmp(cls, WC_BORRADIO) == 0)
        return ControlKind::RadioButton;
    if (strcmp(cls, WC_BORSHADE) == 0)
        return ControlKind::Shade;
    if (strcmp(cls, WC_LISTBOX) == 0)
        return ControlKind::ListBox;
    if (strcmp(cls, WC_BUTTON) == 0) {
        switch (t.style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
            return ControlKind::CheckBox;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return ControlKind::RadioButton;
        default:
            return ControlKind::PushButton;
        }
    }
    if (strcmp(cls, WC_STATIC) == 0 && (t.style & SS_TYPEMASK) == SS_WHITERECT)
        return ControlKind::WhiteRect;
    return ControlKind::Text;
}

// The same style bits mean something else for other classes, so callers must test the control's
// kind as well.
bool is_auto(const Control& c) {
    const DWORD type = c.source->style & BS_TYPEMASK;
    return type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON;
}

// An auto radio button unchecks the other radio buttons of its group: the
// controls from the last WS_GROUP before it up to the next WS_GROUP.
void check_radio_in_group(Dialog* d, size_t index) {
    // Stops at index itself when that one starts a group. With WS_GROUP on controls 2 and 5 and
    // index 4, first becomes 2 and the loop below covers 2 to 4.
    size_t first = index;
    while (first > 0 && !(d->controls[first].source->style & WS_GROUP))
        --first;
    for (size_t i = first; i < d->controls.size(); ++i) {
        if (i > first && (d->controls[i].source->style & WS_GROUP))
            break;
        Control& c = d->controls[i];
        if (c.kind != ControlKind::RadioButton)
            continue;
        const UINT want = i == index ? 1 : 0;
        // Only real changes are reported, so pressing the button that is already checked tells the
        // backend nothing.
        if (c.check != want) {
            c.check = want;
            backend().check_changed(d, &c);
        }
    }
}

// The caller owns the result; DialogBox deletes it. GetDlgItem hands out the addresses of these
// controls as window handles, so the vector must not grow or be reordered once the dialog is
// built.
Dialog* build_dialog(const DialogTemplate* t, DLGPROC proc, Dialog* owner) {
    auto* d = new Dialog{t, proc, owner, t->caption ? t->caption : "", {}, false, 0, nullptr};
    d->controls.reserve(t->control_count);
    for (size_t i = 0; i < t->control_count; ++i) {
        const ControlTemplate& ct = t->controls[i];
        d->controls.push_back(
            Control{&ct, control_kind(ct), ct.text ? ct.text : "", 0, {}, {}, -1, nullptr});
    }
    return d;
}

// The instance handle is the address of a ResourceTable in disguise, as program_instance makes it.
// Names are compared with regard to case.
const DialogTemplate* find_template(HINSTANCE instance, const char* name) {
    const auto* table = reinterpret_cast<const ResourceTable*>(instance);
    if (!table || !name)
        return nullptr;
    for (size_t i = 0; i < table->dialog_count; ++i)
        if (strcmp(table->dialogs[i]->name, name) == 0)
            return table->dialogs[i];
    return nullptr;
}

// Falls back to IDOK even when the dialog has no control with that id.
int default_button_id(const Dialog* d) {
    for (const Control& c : d->controls)
        if (c.kind == ControlKind::PushButton &&
            (c.source->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return c.source->id;
    return IDOK;
}

// The dialog keyboard interface of a modal loop: Esc is IDCANCEL and Enter
// the default button. The message pump of a run does not do this.
bool translate_dialog_key(Dialog* d, const MSG& m) {
    // A key meant for another dialog, such as the owner of this one, is left to DispatchMessage.
    if (m.message != WM_KEYDOWN || dialog_of(m.hwnd) != d)
        return false;
    if (m.wParam == VK_ESCAPE)
        d->proc(m.hwnd, WM_COMMAND, IDCANCEL, 0);
    else if (m.wParam == VK_RETURN)
        d->proc(m.hwnd, WM_COMMAND, static_cast<WPARAM>(default_button_id(d)), 0);
    else
        return false;
    return true;
}

// Where a new line goes in a sorted list box: after the lines that sort
// before or with it, as the classic list box sorts, without regard to case.
int sorted_place(const ListLines& items, const std::string& text) {
    // Binary search for the first line that sorts after text. Adding "b" to "a", "B", "c" compares
    // equal with "B", moves low to 2, then stops before "c" and returns 2. It relies on the lines
    // being in order already, which lines inserted at a given index can upset.
    size_t low = 0;
    size_t high = items.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (strcasecmp(text.c_str(), items.text(mid).c_str()) < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return static_cast<int>(low);
}

LRESULT list_message(Dialog* d, Control* c, UINT message, WPARAM wparam, LPARAM lparam) {
    ListLines& items = c->items;
    const int count = static_cast<int>(items.size());
    // Goes through a signed type so that a -1 passed as the unsigned WPARAM is -1 again: no
    // selection for LB_SETCURSEL, the end of the list for LB_INSERTSTRING.
    const int index = static_cast<int>(static_cast<intptr_t>(wparam));
    switch (message) {
    case LB_RESETCONTENT:
        items.clear();
        c->selection = -1;
        backend().list_changed(d, c, ListChange::Reset, 0);
        return 0;
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
        // The whole text travels as the prefix with an empty name, so GetListFileName finds no
        // file name in such a line.
        return add_list_line(d, c, message == LB_INSERTSTRING, index,
                             reinterpret_cast<const char*>(lparam), "", false);
    case LB_DELETESTRING:
        if (index < 0 || index >= count)
            return LB_ERR;
        items.erase(static_cast<size_t>(index));
        if (c->selection == index)
            c->selection = -1;
        else if (c->selection > index)
            --c->selection;
        backend().list_changed(d, c, ListChange::Deleted, index);
        // count was taken before the erase, so this is the number of lines left.
        return count - 1;
    case LB_SETCURSEL:
        if (index < -1 || index >= count)
            return LB_ERR;
        c->selection = index;
        backend().list_changed(d, c, ListChange::Selected, index);
        return index;
    case LB_GETCURSEL:
        return c->selection;
    case LB_GETCOUNT:
        return count;
    case LB_GETTEXTLEN:
        return index >= 0 && index < count
                   ? static_cast<LRESULT>(items.text_length(static_cast<size_t>(index)))
                   : LB_ERR;
    case LB_GETTEXT: {
        if (index < 0 || index >= count)
            return LB_ERR;
        const std::string text = items.text(static_cast<size_t>(index));
        // The message carries no buffer size; the caller must provide room for the text and its
        // terminating zero.
        memcpy(reinterpret_cast<char*>(lparam), text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
    }
    default:
        return 0;
    }
}

} // namespace

void set_backend(Backend* b) {
    current_backend = b;
}

Backend& backend() {
    return *current_backend;
}

// The handle is only compared with the live dialogs, never dereferenced, so null, a closed
// dialog's handle or a control's handle gives null. The calls below that take a dialog handle rely
// on this.
Dialog* dialog_of(HWND window) {
    auto* d = reinterpret_cast<Dialog*>(window);
    return std::find(live_dialogs.begin(), live_dialogs.end(), d) != live_dialogs.end() ? d
                                                                                        : nullptr;
}

HWND handle_of(Dialog* dialog) {
    return reinterpret_cast<HWND>(dialog);
}

namespace {

// The control a handle from GetDlgItem stands for, in a dialog that still
// exists.
Control* control_of(HWND window, Dialog** dialog) {
    // Compared by address only, for the same reason as in dialog_of. This search covers the
    // controls of all live dialogs, since a control handle does not say which dialog it belongs
    // to.
    const auto* wanted = reinterpret_cast<const Control*>(window);
    for (Dialog* d : live_dialogs)
        for (Control& c : d->controls)
            if (&c == wanted) {
                *dialog = d;
                return &c;
            }
    return nullptr;
}

} // namespace

// Takes a null dialog, so callers can pass on the result of dialog_of untested. last_found is a
// guess that speeds up repeated calls for one control; its id is checked before use, and a miss
// falls back to the scan.
Control* find_control(Dialog* dialog, int id) {
    if (!dialog)
        return nullptr;
    std::vector<Control>& controls = dialog->controls;
    if (dialog->last_found < controls.size() && controls[dialog->last_found].source->id == id)
        return &controls[dialog->last_found];
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].source->id == id) {
            dialog->last_found = i;
            return &controls[i];
        }
    }
    return nullptr;
}

// With insert set, index is the place and a negative one means the end, even in a sorted box.
// Without it a box with LBS_SORT picks the place and others append. shown means that name is a
// path whose displayed form may differ from its bytes; the sort uses the displayed form.
LRESULT add_list_line(Dialog* d, Control* c, bool insert, int index, std::string_view prefix,
                      std::string_view name, bool shown) {
    ListLines& items = c->items;
    const int count = static_cast<int>(items.size());
    int at = count;
    if (insert) {
        if (index > count)
            return LB_ERR;
        if (index >= 0)
            at = index;
    } else if (c->source->style & LBS_SORT)
        at = sorted_place(items,
                          shown ? std::string(prefix) + display_path(name) : std::string(prefix));
    const size_t place = static_cast<size_t>(at);
    // A refused line returns before the selection or the backend has been touched, so the list
    // stays consistent.
    if (!(shown ? items.insert_shown(place, prefix, name) : items.insert(place, prefix, name)))
        return LB_ERRSPACE;
    if (c->selection >= at)
        ++c->selection;
    backend().list_changed(d, c, at == count ? ListChange::Added : ListChange::Inserted, at);
    return at;
}

Dialog* top_dialog() {
    return live_dialogs.empty() ? nullptr : live_dialogs.back();
}

// Only queues; the dialog procedure runs when DialogBox, PumpAside or a caller of PeekMessage gets
// to the message.
void post_message(Dialog* dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    queue.push_back(MSG{handle_of(dialog), message, wparam, lparam});
}

// An id without a control is still posted, so IDCANCEL works in a dialog that has no Cancel
// button. A disabled control swallows the press. Auto buttons change their state before the
// command is queued, so the dialog procedure already reads the new one.
void user_pressed(Dialog* d, int id) {
    Control* c = find_control(d, id);
    if (c && !c->enabled)
        return;
    if (c && is_auto(*c)) {
        if (c->kind == ControlKind::CheckBox) {
            c->check = c->check ? 0 : 1;
            backend().check_changed(d, c);
        } else if (c->kind == ControlKind::RadioButton) {
            // The controls lie contiguously in the vector, so the pointer difference is the index.
            check_radio_in_group(d, static_cast<size_t>(c - d->controls.data()));
        }
    }
    post_message(d, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(0, BN_CLICKED));
}

namespace {

// A click on a list line selects it; the notification follows when the list
// box asks for notifications.
void list_clicked(Dialog* d, int id, int index, WORD notification) {
    Control* c = find_control(d, id);
    if (!c || c->kind != ControlKind::ListBox || index < 0 ||
        index >= static_cast<int>(c->items.size()))
        return;
    // Unlike LB_SETCURSEL this does not call list_changed.
    c->selection = index;
    if (c->source->style & LBS_NOTIFY)
        post_message(d, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(0, notification));
}

} // namespace

void user_selected(Dialog* d, int id, int index) {
    list_clicked(d, id, index, LBN_SELCHANGE);
}

void user_double_clicked(Dialog* d, int id, int index) {
    list_clicked(d, id, index, LBN_DBLCLK);
}

void user_key(Dialog* d, WPARAM key) {
    post_message(d, WM_KEYDOWN, key, 0);
}

void user_list_key(Dialog* d, int id, WPARAM key) {
    Control* c = find_control(d, id);
    if (!c || c->kind != ControlKind::ListBox || !(c->source->style & LBS_WANTKEYBOARDVKEY))
        return;
    const WORD line = static_cast<WORD>(c->selection);
    post_message(d, WM_VKEYTOITEM, static_cast<WPARAM>(MAKELPARAM(static_cast<WORD>(key), line)),
                 id);
}

// Only asks: the dialog stays open unless its procedure answers IDCANCEL by calling EndDialog.
void user_closed(Dialog* d) {
    post_message(d, WM_COMMAND, IDCANCEL, 0);
}

// DialogBox removes its dialog before it returns, so one is left here only if DialogBox is still
// running or was left by an exception. In the first case its loop would go on with a deleted
// dialog, so do not call this from inside one. The backend is not told.
void reset_dialogs() {
    for (Dialog* d : live_dialogs)
        delete d;
    live_dialogs.clear();
    queue.clear();
    current_cursor = ARROW_CURSOR;
}

std::string locate_help_file(const char* name) {
    char exe[PATH_MAX];
    // readlink does not terminate what it writes, so one byte is kept free for the zero.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    exe[n] = '\0';
    std::string dir(exe);
    // Keeps the slash: "/usr/bin/tool" becomes "/usr/bin/". The help file is looked for there
    // first, then in "/usr/bin/../share/korvalin/"; an empty result means neither is readable.
    dir.erase(dir.rfind('/') + 1);
    for (const std::string& candidate : {dir + name, dir + "../share/korvalin/" + name})
        if (access(candidate.c_str(), R_OK) == 0)
            return candidate;
    return {};
}

} // namespace layer

using namespace layer;

HINSTANCE program_instance() {
    return reinterpret_cast<HINSTANCE>(const_cast<ResourceTable*>(&program_resources));
}

// Runs the dialog to its end and returns the result given to EndDialog, or -1 when the template or
// procedure is missing. A procedure may call it again; the inner loop then runs to its end before
// the outer one goes on.
int DialogBox(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC proc) {
    const DialogTemplate* t = find_template(instance, template_name);
    if (!t || !proc)
        return -1;
    Dialog* d = build_dialog(t, proc, dialog_of(owner));
    // Must come before WM_INITDIALOG: the procedure's calls find the dialog only through this
    // list.
    live_dialogs.push_back(d);
    backend().dialog_created(d);
    const HWND h = handle_of(d);
    proc(h, WM_INITDIALOG, 0, 0);
    // A dialog that ended itself while initialising is never shown, and the loop below is skipped.
    if (!d->ended)
        backend().dialog_shown(d);
    while (!d->ended) {
        if (queue.empty()) {
            // The backend has to queue a message or end the dialog here, or wait for either;
            // otherwise the loop asks again at once.
            backend().wait_for_input(d);
            continue;
        }
        // Copied and taken off before it is handled, because the procedure may open another dialog
        // whose loop changes the queue.
        const MSG m = queue.front();
        queue.pop_front();
        if (!translate_dialog_key(d, m))
            DispatchMessage(&m);
    }
    live_dialogs.erase(std::find(live_dialogs.begin(), live_dialogs.end(), d));
    // Input still queued for the closed dialog goes with it.
    std::erase_if(queue, [h](const MSG& m) { return m.hwnd == h; });
    // Comes after the dialog has left the list but before the delete, so the backend can still
    // compare or read the pointer.
    backend().dialog_destroyed(d);
    const int result = d->result;
    delete d;
    return result;
}

// Only marks the dialog; it is destroyed once the procedure has returned to DialogBox's loop. A
// second call before that replaces the result.
BOOL EndDialog(HWND window, int result) {
    Dialog* d = dialog_of(window);
    if (!d)
        return FALSE;
    d->ended = true;
    d->result = result;
    return TRUE;
}

BOOL SetDlgItemText(HWND window, int id, const char* text) {
    Dialog* d = dialog_of(window);
    Control* c = find_control(d, id);
    if (!c)
        return FALSE;
    c->text = text ? text : "";
    backend().text_changed(d, c);
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND window, int id, UINT message, WPARAM wparam, LPARAM lparam) {
    Dialog* d = dialog_of(window);
    Control* c = find_control(d, id);
    if (!c)
        return 0;
    // Handled before the kind is tested, so it works for each control, list boxes included.
    if (message == WM_SETTEXT)
        return SetDlgItemText(window, id, reinterpret_cast<const char*>(lparam));
    if (c->kind == ControlKind::ListBox)
        return list_message(d, c, message, wparam, lparam);
    return 0;
}

// A negative index leaves the place to add_list_line's sort or append rule, unlike
// LB_INSERTSTRING, where it means the end.
LRESULT AddListFileLine(HWND window, int list_id, int index, const char* prefix, const char* path) {
    Dialog* d = dialog_of(window);
    Control* c = find_control(d, list_id);
    if (!c || c->kind != ControlKind::ListBox || !prefix || !path)
        return LB_ERR;
    return add_list_line(d, c, index >= 0, index, prefix, path, true);
}

// Returns the full length even when nothing was copied, so a caller can ask with a null buffer and
// then allocate. A name of 8 bytes needs a size of 9 for the zero; a smaller buffer is left
// untouched.
LRESULT GetListFileName(HWND window, int list_id, int index, char* buffer, int size) {
    const Control* c = find_control(dialog_of(window), list_id);
    if (!c || c->kind != ControlKind::ListBox || index < 0 ||
        static_cast<size_t>(index) >= c->items.size())
        return LB_ERR;
    const std::string_view name = c->items.name(static_cast<size_t>(index));
    if (buffer && size > 0 && name.size() < static_cast<size_t>(size)) {
        memcpy(buffer, name.data(), name.size());
        buffer[name.size()] = '\0';
    }
    return static_cast<LRESULT>(name.size());
}

HWND GetDlgItem(HWND window, int id) {
    return reinterpret_cast<HWND>(find_control(dialog_of(window), id));
}

BOOL EnableWindow(HWND window, BOOL enable) {
    Dialog* d = nullptr;
    Control* c = control_of(window, &d);
    if (!c)
        return FALSE;
    // The result is the state before the call: TRUE when the control was disabled.
    const BOOL was_disabled = c->enabled ? FALSE : TRUE;
    c->enabled = enable != FALSE;
    backend().enabled_changed(d, c);
    return was_disabled;
}

BOOL IsWindowEnabled(HWND window) {
    Dialog* d = nullptr;
    const Control* c = control_of(window, &d);
    return c && c->enabled ? TRUE : FALSE;
}

BOOL CheckDlgButton(HWND window, int id, UINT check) {
    Dialog* d = dialog_of(window);
    Control* c = find_control(d, id);
    if (!c)
        return FALSE;
    // Sets this control alone; other radio buttons of its group keep their state.
    c->check = check;
    backend().check_changed(d, c);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND window, int id) {
    Control* c = find_control(dialog_of(window), id);
    return c && c->check ? 1 : 0;
}

BOOL CheckRadioButton(HWND window, int first_id, int last_id, int check_id) {
    Dialog* d = dialog_of(window);
    if (!d)
        return FALSE;
    // The group is the range of ids here, not the WS_GROUP style. Ids without a control are
    // skipped, and a check_id outside the range unchecks them all.
    for (int id = first_id; id <= last_id; ++id)
        if (Control* c = find_control(d, id)) {
            const UINT want = id == check_id ? 1 : 0;
            if (c->check != want) {
                c->check = want;
                backend().check_changed(d, c);
            }
        }
    return TRUE;
}

// 0 means that Esc gives no answer, as with MB_ABORTRETRYIGNORE or an MB_YESNO without
// MB_ESCAPENO.
int layer::escape_answer(UINT style) {
    switch (style & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return (style & MB_ESCAPENO) ? IDNO : 0;
    }
    return 0;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT style) {
    return backend().message_box(dialog_of(owner), text ? text : "", caption ? caption : "Error",
                                 style);
}

HCURSOR LoadCursor(HINSTANCE, const char* name) {
    // Compares the pointer, not the text it might point to.
    return name == IDC_WAIT ? WAIT_CURSOR : ARROW_CURSOR;
}

HCURSOR SetCursor(HCURSOR cursor) {
    // Returned so that the caller can put the earlier cursor back; setting the current one again
    // does not reach the backend.
    const HCURSOR previous = current_cursor;
    if (cursor != current_cursor) {
        current_cursor = cursor;
        backend().cursor_changed(cursor == WAIT_CURSOR);
    }
    return previous;
}

void UpdateWindow(HWND window) {
    if (Dialog* d = dialog_of(window))
        backend().repaint(d);
}

BOOL MessageBeep(UINT type) {
    backend().beep(type);
    return TRUE;
}

BOOL PeekMessage(MSG* msg, HWND, UINT, UINT, UINT remove) {
    if (!current_backend)
        return FALSE;
    // Polled before the queue is looked at, so a press the backend posts now is returned by this
    // same call.
    backend().poll_input();
    if (queue.empty())
        return FALSE;
    *msg = queue.front();
    // Without PM_REMOVE the message stays in front and the next call returns it again.
    if (remove & PM_REMOVE)
        queue.pop_front();
    return TRUE;
}

// Handles at most one message a call. It is copied off the queue first, since its procedure may
// pump or post in turn.
void PumpAside() {
    if (!current_backend)
        return;
    backend().poll_input_aside();
    if (queue.empty())
        return;
    const MSG msg = queue.front();
    queue.pop_front();
    DispatchMessage(&msg);
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

// A message for a dialog that has closed is dropped with 0.
LRESULT DispatchMessage(const MSG* msg) {
    Dialog* d = dialog_of(msg->hwnd);
    if (!d)
        return 0;
    return d->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WinHelp(HWND window, const char* help_file, UINT command, DWORD_PTR data) {
    // data is a string's address only for HELP_KEY; for other commands it may be a plain number
    // and must not be read through.
    const std::string key = command == HELP_KEY && data ? reinterpret_cast<const char*>(data) : "";
    backend().show_help(dialog_of(window), locate_help_file(help_file), command, key);
    return TRUE;
}

UINT WinExec(const char* program, const char* argument, UINT) {
    const std::string name = strcmp(program, "notepad") == 0 ? DEFAULT_TEXT_VIEWER : program;
    // Turns an errno into WinExec's own codes, where a value above 31 means success, 2 is file not
    // found and 5 access denied.
    switch (backend().run_program({name, argument})) {
    case 0:
        return 33;
    case ENOENT:
    case ENOTDIR:
        return 2;
    case EACCES:
    case EPERM:
        return 5;
    default:
        return 0;
    }
}

BOOL GetOpenFileName(OPENFILENAME* ofn) {
    std::string chosen;
    if (!backend().open_file_name(ofn, &chosen))
        return FALSE;
    // A path that does not fit with its zero fails before the caller's buffer is touched.
    if (chosen.size() + 1 > ofn->nMaxFile)
        return FALSE;
    memcpy(ofn->lpstrFile, chosen.c_str(), chosen.size() + 1);
    const size_t slash = chosen.rfind('/');
    ofn->nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = chosen.rfind('.');
    // A dot counts only after the name's first character. "/a.use" gives offset 1 and extension 3;
    // "/x/.profile" and "/a.d/file" give extension 0, since their dot starts the name or lies in a
    // directory.
    ofn->nFileExtension =
        static_cast<WORD>(dot != std::string::npos && dot > ofn->nFileOffset ? dot + 1 : 0);
    return TRUE;
}
