/*
 * Plays a parsed script in the place of the user and writes what the program does as transcript
 * lines. parse_script turns the text into actions, and a cursor into them, next_, is shared by the
 * modal paths (wait_for_input, message_box, open_file_name), which draw on take_action, and by
 * poll_input, which delivers actions while the program is busy. The notifications from the layer
 * build their lines in one reused buffer, between begin_line and end_line. An action that does not
 * fit what is open throws ScriptError, which ends the run.
 */
#include "platform/scripted/scripted_backend.h"

#include "platform/program_start.h"
#include "text/byte_scan.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace scripted {
namespace {

struct AnswerName {
    const char* name;
    int code;
};
// Read in both directions: parse_script looks up a code by name, answer_name a name by code.
constexpr AnswerName ANSWERS[] = {
    {"IDOK", IDOK},         {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT}, {"IDRETRY", IDRETRY},
    {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},       {"IDNO", IDNO}};

const char* answer_name(int code) {
    for (const AnswerName& a : ANSWERS)
        if (a.code == code)
            return a.name;
    return "?";
}

// The answers a message box of this button set can give.
bool answer_fits(UINT style, int answer) {
    // The mask drops the icon and default-button bits, so only the button set decides. A set not
    // listed here accepts no answer.
    switch (style & MB_TYPEMASK) {
    case MB_OK:
        return answer == IDOK;
    case MB_OKCANCEL:
        return answer == IDOK || answer == IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return answer == IDABORT || answer == IDRETRY || answer == IDIGNORE;
    case MB_YESNOCANCEL:
        return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    case MB_YESNO:
        return answer == IDYES || answer == IDNO;
    case MB_RETRYCANCEL:
        return answer == IDRETRY || answer == IDCANCEL;
    }
    return false;
}

// Writes the style as its constants joined by "|", in the order type, icon, default button, Esc
// flag. The first button as default is the zero value and is not written.
std::string style_name(UINT style) {
    static const char* const types[] = {"MB_OK",          "MB_OKCANCEL", "MB_ABORTRETRYIGNORE",
                                        "MB_YESNOCANCEL", "MB_YESNO",    "MB_RETRYCANCEL"};
    const UINT type = style & MB_TYPEMASK;
    // The table is indexed by the type bits, so its order must follow the values of the constants,
    // 0 to 5. A type of 6 is written as "MB_6".
    std::string s = type < 6 ? types[type] : "MB_" + std::to_string(type);
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
        s += "|MB_ICONHAND";
        break;
    case MB_ICONQUESTION:
        s += "|MB_ICONQUESTION";
        break;
    case MB_ICONEXCLAMATION:
        s += "|MB_ICONEXCLAMATION";
        break;
    case MB_ICONASTERISK:
        s += "|MB_ICONASTERISK";
        break;
    }
    switch (style & MB_DEFMASK) {
    case MB_DEFBUTTON2:
        s += "|MB_DEFBUTTON2";
        break;
    case MB_DEFBUTTON3:
        s += "|MB_DEFBUTTON3";
        break;
    }
    if (style & MB_ESCAPENO)
        s += "|MB_ESCAPENO";
    return s;
}

const char* dialog_name(const layer::Dialog* d) {
    return d ? d->source->name : "(none)";
}

// "NAME ID " of a control, appended to a line.
void append_control(std::string& line, const layer::Dialog* d, const layer::Control* c) {
    char id[16];
    id[0] = ' ';
    // The end given to to_chars leaves the last byte of the buffer for the closing space. The text
    // has no terminating null, so it is appended by its two ends.
    char* end = std::to_chars(id + 1, id + sizeof id - 1, c->source->id).ptr;
    *end++ = ' ';
    line.append(dialog_name(d)).append(id, end);
}

// Takes a whole word as a decimal number and leaves *value alone on failure. "12x" fails because
// parsing stops at the x.
bool parse_int(const std::string& word, int* value) {
    if (word.empty())
        return false;
    char* end = nullptr;
    const long v = strtol(word.c_str(), &end, 10);
    // The bounds keep the value within int, and also turn away a number too large for long, which
    // strtol returns as the largest or smallest long.
    if (*end != '\0' || v < -1000000000L || v > 1000000000L)
        return false;
    *value = static_cast<int>(v);
    return true;
}

// Gives an action back in script syntax, for error messages and for the "> " lines of the
// transcript.
std::string describe(const Action& a) {
    switch (a.kind) {
    case ActionKind::Press:
        return "press " + std::to_string(a.id);
    case ActionKind::Check:
        return "check " + std::to_string(a.id) + " " + std::to_string(a.value);
    case ActionKind::Select:
        return "select " + std::to_string(a.id) + " " + std::to_string(a.value);
    case ActionKind::DoubleClick:
        return "dblclick " + std::to_string(a.id) + " " + std::to_string(a.value);
    case ActionKind::Key:
        return "key " + std::to_string(a.id) + " Delete";
    case ActionKind::Answer:
        return std::string("answer ") + answer_name(a.id);
    case ActionKind::Escape:
        return "escape";
    case ActionKind::Pick:
        return a.path.empty() ? "pick cancel" : "pick " + a.path;
    case ActionKind::Wait:
        return "wait " + std::to_string(a.id);
    }
    return {};
}

// Does not return, and callers rely on that: apply_to_dialog uses the control right after the
// check that it was found.
[[noreturn]] void fail(const Action* a, const std::string& message) {
    throw ScriptError(a ? "script line " + std::to_string(a->line) + " (" + describe(*a) +
                              "): " + message
                        : message);
}

// The kinds that act on a control of a dialog. The others answer a message box or a file dialog,
// or count pump steps.
bool is_dialog_action(ActionKind k) {
    return k == ActionKind::Press || k == ActionKind::Check || k == ActionKind::Select ||
           k == ActionKind::DoubleClick || k == ActionKind::Key;
}

// The first byte at or after at that a quoted text escapes (control bytes,
// the backslash and the quote mark), or the text's size.
size_t next_escaped(std::string_view text, size_t at) {
    return next_special_byte<0x00, 0x1F, '\x7f', '\\', '"'>(text, at);
}

} // namespace

// Puts text on one transcript line in quotes, with line ends and other control bytes escaped so
// that an entry cannot break over lines. Bytes from 0x80 up pass unchanged.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    // Runs of bytes that stand for themselves are appended whole.
    for (size_t run = 0;;) {
        const size_t i = next_escaped(text, run);
        out.append(text.data() + run, i - run);
        if (i == text.size())
            break;
        // The next run starts behind the escaped byte. When that was the last byte, the next round
        // finds the end, appends nothing and stops.
        run = i + 1;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default: {
            static const char HEX[] = "0123456789ABCDEF";
            // One byte always gives two hex digits: 0x1B becomes \x1B. The value is unsigned, so
            // both table indexes stay within 0 to 15.
            const char escaped[4] = {'\\', 'x', HEX[c >> 4], HEX[c & 0xF]};
            out.append(escaped, sizeof escaped);
        }
        }
    }
    out += '"';
}

std::string quote(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

// Reads one action per line and throws at the first malformed one. The whole script is parsed
// before the program starts, so a mistake in its last line is told before anything has run.
// Whether a control exists or suits the action is only known later, in apply_to_dialog.
std::vector<Action> parse_script(const std::string& text) {
    std::vector<Action> actions;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A # starts a comment only as the first character after blanks. Behind an action it
        // counts as one more word and is an error, or, after pick, part of the path.
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::istringstream words(line.substr(start));
        std::string verb, a, b, extra;
        // Words that are missing stay empty, so the checks below find both too few and too many by
        // testing for emptiness.
        words >> verb >> a >> b >> extra;
        Action act{ActionKind::Press, 0, 0, {}, number};
        const auto bad = [&](const char* why) {
            throw ScriptError("script line " + std::to_string(number) + ": " + why + ": " + line);
        };
        if (verb == "pick") {
            act.kind = ActionKind::Pick;
            // The path is cut from the raw line, not taken from the words, so that it may hold
            // spaces: in "pick my file.txt" at is 4 and the rest from 5 on is "my file.txt". Just
            // one separator is skipped; further blanks belong to the path.
            const size_t at = line.find("pick", start) + 4;
            const std::string rest = at < line.size() ? line.substr(at + 1) : "";
            if (rest.empty())
                bad("pick needs a path or cancel");
            // An empty path stands for cancel from here on. A file really named cancel can be
            // picked as ./cancel.
            if (rest != "cancel")
                act.path = rest;
        } else if (verb == "answer") {
            act.kind = ActionKind::Answer;
            // No answer code is negative, so -1 left after the loop means that the name was not
            // found.
            act.id = -1;
            for (const AnswerName& n : ANSWERS)
                if (a == n.name)
                    act.id = n.code;
            if (act.id < 0 || !b.empty())
                bad("answer needs one of IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE");
        } else if (verb == "escape") {
            act.kind = ActionKind::Escape;
            if (!a.empty())
                bad("escape takes nothing more");
        } else if (verb == "press" || verb == "wait") {
            act.kind = verb == "press" ? ActionKind::Press : ActionKind::Wait;
            if (!parse_int(a, &act.id) || !b.empty() ||
                (act.kind == ActionKind::Wait && act.id < 1))
                bad(verb == "press" ? "press needs a control id"
                                    : "wait needs a count of 1 or more");
        } else if (verb == "check" || verb == "select" || verb == "dblclick") {
            act.kind = verb == "check"    ? ActionKind::Check
                       : verb == "select" ? ActionKind::Select
                                          : ActionKind::DoubleClick;
            if (!parse_int(a, &act.id) || !parse_int(b, &act.value) || !extra.empty())
                bad("needs a control id and a number");
            if (act.kind == ActionKind::Check && act.value != 0 && act.value != 1)
                bad("check takes 0 or 1");
        } else if (verb == "key") {
            act.kind = ActionKind::Key;
            act.value = static_cast<int>(VK_DELETE);
            if (!parse_int(a, &act.id) || b != "Delete" || !extra.empty())
                bad("key needs a list box id and Delete");
        } else {
            bad("unknown action");
        }
        actions.push_back(act);
    }
    return actions;
}

ScriptedBackend::ScriptedBackend(std::vector<Action> script, FILE* echo)
    : script_(std::move(script)), echo_(echo) {}

// The line must not be a view into line_, which is cleared before the text is appended.
void ScriptedBackend::emit(std::string_view line) {
    begin_line().append(line);
    end_line();
}

// Hands out the shared buffer, emptied. Only one line can be under construction: an emit before
// the matching end_line would wipe it.
std::string& ScriptedBackend::begin_line() {
    line_.clear();
    return line_;
}

void ScriptedBackend::end_line() {
    // Without an output stream the lines are kept in lines_, there without the newline.
    if (!echo_) {
        lines_.push_back(line_);
        return;
    }
    line_ += '\n';
    // Only the program thread writes the transcript: a line costs no lock.
    fwrite_unlocked(line_.data(), 1, line_.size(), echo_);
}

// Gives the next action to something that waits for the user; what_is_open only words the error
// when the script has run out. The cursor has moved on by the time the caller looks at the action,
// so a further box opened while it is applied takes the following one.
const Action& ScriptedBackend::take_action(const std::string& what_is_open) {
    // A wait counts calls of poll_input, and none are being counted once the program stops for the
    // user, so waits still pending are dropped. With "wait 5" and "answer IDYES", a box that opens
    // after two steps gets the answer at once.
    while (next_ < script_.size() && script_[next_].kind == ActionKind::Wait)
        ++next_;
    pump_steps_ = 0;
    if (next_ >= script_.size())
        throw ScriptError("the script ended while " + what_is_open + " waits for the user");
    return script_[next_++];
}

// Carries out one action on the top dialog, first checking that the control exists and is of a
// fitting kind. Each line is written before the layer is called, so that the changes the action
// causes stand below it. The text in when is added to the line, and is empty for an action taken
// from wait_for_input.
void ScriptedBackend::apply_to_dialog(const Action& a, layer::Dialog* top, const char* when) {
    if (!top)
        fail(&a, "no dialog is open");
    // The action is checked first, so that the transcript shows only actions
    // that were taken.
    const std::string taken = "> " + describe(a) + when;
    // Cancel is treated as closing the window and needs no control with that id in the dialog.
    if (a.kind == ActionKind::Press && a.id == IDCANCEL) {
        emit(taken);
        layer::user_closed(top);
        return;
    }
    layer::Control* c = layer::find_control(top, a.id);
    if (!c)
        fail(&a, std::string(top->source->name) + " has no control " + std::to_string(a.id));
    using K = layer::ControlKind;
    switch (a.kind) {
    case ActionKind::Press:
        if (c->kind == K::ListBox || c->kind == K::Text || c->kind == K::Shade ||
            c->kind == K::WhiteRect)
            fail(&a, "that control cannot be pressed");
        emit(taken);
        layer::user_pressed(top, a.id);
        break;
    case ActionKind::Check:
        if (c->kind != K::CheckBox && c->kind != K::RadioButton)
            fail(&a, "that control is not a check box or radio button");
        if (c->kind == K::RadioButton && a.value == 0)
            fail(&a, "a radio button is unchecked by checking another one");
        emit(taken);
        // The script names the state it wants, not a click. "check 5 1" on a box already checked
        // is written to the transcript but presses nothing.
        if ((c->check != 0) != (a.value != 0))
            layer::user_pressed(top, a.id);
        break;
    case ActionKind::Select:
    case ActionKind::DoubleClick:
        if (c->kind != K::ListBox)
            fail(&a, "that control is not a list box");
        if (a.value < 0 || a.value >= static_cast<int>(c->items.size()))
            fail(&a, "the list has " + std::to_string(c->items.size()) + " lines");
        emit(taken);
        if (a.kind == ActionKind::Select)
            layer::user_selected(top, a.id, a.value);
        else
            layer::user_double_clicked(top, a.id, a.value);
        break;
    case ActionKind::Key:
        if (c->kind != K::ListBox)
            fail(&a, "that control is not a list box");
        emit(taken);
        layer::user_list_key(top, a.id, static_cast<WPARAM>(a.value));
        break;
    default:
        // Both callers turn away the kinds that are not dialog actions before they get here.
        fail(&a,
             std::string("no message box or file dialog is open; ") + top->source->name + " waits");
    }
}

void ScriptedBackend::dialog_created(layer::Dialog* d) {
    emit(std::string("open ") + dialog_name(d) + " " + quote(d->caption));
}

void ScriptedBackend::dialog_shown(layer::Dialog*) {}

void ScriptedBackend::dialog_destroyed(layer::Dialog* d) {
    emit(std::string("end ") + dialog_name(d) + " " + std::to_string(d->result));
}

// The status line changes once per file walked: its line is built in place.
void ScriptedBackend::text_changed(layer::Dialog* d, layer::Control* c) {
    std::string& line = begin_line().append("text ");
    append_control(line, d, c);
    append_quoted(line, c->text);
    end_line();
}

void ScriptedBackend::check_changed(layer::Dialog* d, layer::Control* c) {
    std::string& line = begin_line().append("check ");
    append_control(line, d, c);
    line.append(std::to_string(c->check));
    end_line();
}

void ScriptedBackend::enabled_changed(layer::Dialog* d, layer::Control* c) {
    std::string& line = begin_line().append("enable ");
    append_control(line, d, c);
    line.append(c->enabled ? "1" : "0");
    end_line();
}

void ScriptedBackend::list_changed(layer::Dialog* d, layer::Control* c, layer::ListChange change,
                                   int index) {
    // The notification has to come after the list has changed, since the text of an added or
    // inserted line is read back from the control at index. A deleted line is told by its index
    // alone.
    std::string& line = begin_line().append("list ");
    append_control(line, d, c);
    switch (change) {
    case layer::ListChange::Reset:
        line.append("reset");
        break;
    case layer::ListChange::Added:
    case layer::ListChange::Inserted:
        line.append(change == layer::ListChange::Added ? "add " : "insert ")
            .append(std::to_string(index))
            .append(" ");
        append_quoted(line, c->items.text(static_cast<size_t>(index)));
        break;
    case layer::ListChange::Deleted:
        line.append("delete ").append(std::to_string(index));
        break;
    case layer::ListChange::Selected:
        line.append("select ").append(std::to_string(index));
        break;
    }
    end_line();
}

void ScriptedBackend::wait_for_input(layer::Dialog* top) {
    const Action& a = take_action(std::string(dialog_name(top)) + " " + quote(top->caption));
    if (!is_dialog_action(a.kind))
        fail(&a,
             std::string("no message box or file dialog is open; ") + dialog_name(top) + " waits");
    apply_to_dialog(a, top, "");
}

// Counts one pump step while a wait is next in the script, and on the last step also delivers the
// action behind it. With "wait 3" and "press 2", two calls only count and the third presses 2,
// marked "(pump step 3)".
void ScriptedBackend::poll_input() {
    if (next_ >= script_.size() || script_[next_].kind != ActionKind::Wait)
        return;
    if (++pump_steps_ < script_[next_].id)
        return;
    const long steps = pump_steps_;
    ++next_;
    pump_steps_ = 0;
    // At the end of the script, or before another wait, nothing is delivered. A second wait counts
    // from zero: after "wait 2" and "wait 3" the next action comes at the fifth call and is marked
    // as step 3.
    if (next_ >= script_.size() || script_[next_].kind == ActionKind::Wait)
        return;
    // The cursor moves before the action is applied, because a press may open a box that asks
    // take_action for its answer while this call is still running.
    const Action& a = script_[next_++];
    if (!is_dialog_action(a.kind))
        fail(&a, "only a dialog action can arrive during a run");
    apply_to_dialog(a, layer::top_dialog(), (" (pump step " + std::to_string(steps) + ")").c_str());
}

int ScriptedBackend::message_box(layer::Dialog*, const char* text, const char* caption,
                                 UINT style) {
    // Built first but written only together with the answer, so that box and answer share one
    // line; the error messages quote it too.
    const std::string shown =
        "msgbox " + quote(text) + " " + quote(caption) + " " + style_name(style);
    const Action& a = take_action("the message box " + quote(text));
    if (a.kind == ActionKind::Escape) {
        const int answer = layer::escape_answer(style);
        // Zero from escape_answer means that this style cannot be left with Esc.
        if (answer == 0)
            fail(&a, "that box takes no Esc: " + shown);
        emit(shown + " -> " + answer_name(answer) + " (Esc)");
        return answer;
    }
    if (a.kind != ActionKind::Answer)
        fail(&a, "a message box is open: " + shown);
    if (!answer_fits(style, a.id))
        fail(&a, "that box has no such button: " + shown);
    emit(shown + " -> " + answer_name(a.id));
    return a.id;
}

// Shows the dialog as one line per pick and returns true with the full path in *chosen, or false
// on cancel with *chosen untouched. A refused pick leaves the dialog open, and the loop takes the
// next action of the script.
bool ScriptedBackend::open_file_name(const OPENFILENAME* ofn, std::string* chosen) {
    std::string folder;
    if (ofn->lpstrInitialDir && ofn->lpstrInitialDir[0]) {
        folder = ofn->lpstrInitialDir;
    } else {
        char cwd[PATH_MAX];
        // The folder is never empty, which the use of folder.back() below depends on.
        folder = getcwd(cwd, sizeof cwd) ? cwd : "/";
    }
    const std::string shown = "filedlg " + quote(ofn->lpstrTitle ? ofn->lpstrTitle : "") + " in " +
                              quote(folder) + " name " +
                              quote(ofn->lpstrFile ? ofn->lpstrFile : "");
    for (;;) {
        const Action& a = take_action("the file dialog");
        if (a.kind != ActionKind::Pick)
            fail(&a, "a file dialog is open: " + shown);
        if (a.path.empty()) {
            emit(shown + " -> cancel");
            return false;
        }
        std::string path = a.path;
        // A relative pick is joined to the dialog's folder: "a.txt" in "/data" gives
        // "/data/a.txt", and in "/" it gives "/a.txt" without a doubled slash.
        if (path[0] != '/')
            path = folder + (folder.back() == '/' ? "" : "/") + path;
        struct stat st;
        const bool exists = stat(path.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            emit(shown + " -> refused " + quote(path) + " (a folder)");
            continue;
        }
        // A missing file is refused only when the caller asked for an existing one; otherwise the
        // name is returned as that of a new file.
        if (!exists && (ofn->Flags & OFN_FILEMUSTEXIST)) {
            emit(shown + " -> refused " + quote(path) + " (no such file)");
            continue;
        }
        emit(shown + " -> " + quote(path));
        *chosen = path;
        return true;
    }
}

// Opens nothing: the request is only written down, the key for HELP_KEY and the bare number for a
// command other than the two named.
void ScriptedBackend::show_help(layer::Dialog*, const std::string& file, UINT command,
                                const std::string& key) {
    std::string line = "help ";
    line += command == HELP_CONTENTS ? "HELP_CONTENTS"
            : command == HELP_KEY    ? "HELP_KEY " + quote(key)
                                     : std::to_string(command);
    if (file.empty())
        line += " (no help file)";
    emit(line);
}

// The program is really started, so that a test can see what it was given.
int ScriptedBackend::run_program(const std::vector<std::string>& argv) {
    // The result is zero or an errno value, which goes into the transcript as text and back to the
    // caller as it is.
    const int error = start_program(argv);
    std::string line = "exec";
    for (const std::string& arg : argv) {
        line += ' ';
        append_quoted(line, arg);
    }
    emit(line + (error ? " -> failed " + quote(strerror(error)) : " -> started"));
    return error;
}

void ScriptedBackend::beep(UINT type) {
    // All bits set is the plain beep of MessageBeep, written as the -1 it is usually passed as.
    emit(type == 0xFFFFFFFF        ? "beep -1"
         : type == MB_ICONASTERISK ? "beep MB_ICONASTERISK"
                                   : "beep " + std::to_string(type));
}

void ScriptedBackend::cursor_changed(bool wait) {
    emit(wait ? "cursor wait" : "cursor arrow");
}

void ScriptedBackend::repaint(layer::Dialog*) {}

} // namespace scripted
