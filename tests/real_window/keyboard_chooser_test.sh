#!/bin/bash
# The keyboard in the results list after a delete, the delete question's Esc
# and close button, and the chooser's dot-named folders, in the real korvalin
# under Xvfb with openbox, driven by xdotool. Every check waits for its state
# up to one deadline. The screenshots go into SHOT_DIR.
#
#   keyboard_chooser_test.sh KORVALIN_EXE SHOT_DIR
#
# Exit status 0 on success, 1 on a failed check, 77 when a tool is missing.
set -u
exe=$1
shots=$2
for tool in Xvfb openbox xdotool xwininfo xprop import compare; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps)"; exit 77; }
done

work=$(mktemp -d /tmp/korvalin-keyboard-chooser-XXXXXX)
mkdir -p "$shots" "$work/config" "$work/run" "$work/temp" "$work/home" \
    "$work/tree/.config/inner" "$work/tree/alpha" "$work/tree/beta" "$work/files"
chmod 700 "$work/run"
. "$(dirname "$0")/x_session.sh"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work/temp" TZ=UTC
# Forty files, none of them recorded: forty lines "New:", more than the list
# shows at once, in the order the folder lists them.
for i in $(seq -w 1 40); do printf '%s\n' "$i" >"$work/files/f$i.txt"; done
data="$work/1storage.use"
printf 'ORVIK_TELMAR\r\nMonday 01/01/2024  00:00'"'"'00"\r\n0 0\r\n%s/files/\r\n' "$work" >"$data"
printf '[korvalin]\r\nstartdir=%s/tree/\r\nfinishsound=0\r\ncrcchange=1\r\nnewfiles=1\r\n' "$work" \
    >"$work/config/quillent.ini"

# Windows, beyond the shared helpers: here the window manager starts late and
# a box may share the main window's title, so a window is waited for until
# openbox has framed it, and one id may be left out.
window_named() { # window_named TITLE-REGEX [NOT-ID] -> the newest visible window of that title
    xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${2:-none}" | tail -1 | grep .
}
framed_window() { # framed_window TITLE-REGEX [NOT-ID] -> window id, once it is mapped and framed
    local id
    within "$DEADLINE" window_named "$@" || return 1
    id=$(window_named "$@")
    within "$DEADLINE" managed "$id" || return 1
    echo "$id"
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
active() { test "$(xdotool getactivewindow 2>/dev/null)" = "$1"; }
managed() { # the window manager has framed the window
    viewable "$1" && xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '= '
}
changed() { # changed ID PNG: the window's pixels differ from those saved in PNG
    import -window "$1" "$work/now.png" 2>/dev/null &&
        [ "$(compare -metric AE "$2" "$work/now.png" null: 2>&1)" != 0 ]
}
width() { xwininfo -id "$1" | awk '/Width:/ {print $2}'; }
# A list's rows are a line of text and a pixel above and below: 15 pixels.
list_row() { # list_row ID LIST-X LIST-Y ROW [CLICKS]: a click on a row of a list at its template place
    local ox oy
    read -r ox oy < <(origin "$1")
    xdotool mousemove $((ox + $2 * 7 / 4 + 30)) $((oy + $3 * 13 / 8 + 2 + $4 * 15 + 7)) \
        click --repeat "${5:-1}" --delay 80 1
}
close_button() { # a click on the close button at the right end of the window's title bar
    local ox oy
    read -r ox oy < <(origin "$1")
    xdotool mousemove $((ox + $(width "$1") - 11)) $((oy - 10)) click 1
}

wm_manages_a_window() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q 'window id'; }
# The window manager starts once the first window is up, as on a desktop
# where the program is started into a running session it finds that window.
start_program() {
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$exe" >>"$work/korvalin.log" 2>&1 &
    app_pid=$!
    if [ -z "$wm_pid" ]; then
        within "$DEADLINE" window_named '^Korvalin$' || fail_now "the main window did not appear"
        openbox --sm-disable >"$work/openbox.log" 2>&1 &
        wm_pid=$!
        within "$DEADLINE" wm_manages_a_window || fail_now "openbox manages no window"
    fi
    main=$(framed_window '^Korvalin$') || fail_now "the main window did not appear framed"
}
program_stopped() { ! kill -0 "$app_pid" 2>/dev/null; }
program_ends() { # waits for the program's end and checks its status
    if within "$DEADLINE" program_stopped; then
        wait "$app_pid"
        check "the program ended with status 0" test "$?" -eq 0
    else
        echo "FAILED: the program still runs after $1"
        failures=$((failures + 1))
    fi
    app_pid=''
}

start_xvfb

# --- The chooser lists dot-named folders: [..] [.config] [alpha] [beta].
start_program
click "$main" 6 16 36 15
chooser=$(framed_window '^Directory to check for changes$') || fail_now "Choose opened no chooser"
shot root keyboard_chooser_with_dot_folder
# A double click on [.config] browses it; OK with nothing highlighted takes it.
import -window "$chooser" "$work/chooser-before.png"
list_row "$chooser" 12 25 1 2
within "$DEADLINE" changed "$chooser" "$work/chooser-before.png"
wait_settled "$chooser"
shot root keyboard_chooser_in_dot_folder
click "$chooser" 11 141 36 14
within "$DEADLINE" gone "$chooser"
check "OK closes the chooser" gone "$chooser"
shot root keyboard_main_window_with_dot_folder
click "$main" 267 7 22 21 # Exit saves the settings
program_ends "Exit"
check "a double click on [.config] and OK choose the dot-named folder" \
    grep -q "^startdir=$work/tree/.config/"$'\r'"\?$" "$work/config/quillent.ini"

# --- COMPARE to 1 with the CRC check on: the question about the missing
# CRCs keeps its classic lack of an Esc answer.
start_program
click "$main" 184 61 105 54
picker=$(framed_window '^Enter file containing recorded info$') || fail_now "the compare picker did not open"
within "$DEADLINE" active "$picker"
keys "$picker" ctrl+a
xdotool type --delay 5 "$data"
keys "$picker" Return
question=$(framed_window '^Korvalin$' "$main") || fail_now "the CRC question did not appear"
keys "$question" Escape
# Nothing is to happen: the box stays drawn, unchanged, after the key.
wait_settled "$question"
check "Esc leaves the CRC question open" viewable "$question"
keys "$question" y
results=$(framed_window '^Korvalin Results$') || fail_now "the results dialog did not open"

# The files in the order of the list's lines.
mapfile -t listed < <(ls -U "$work/files")
[ "${#listed[@]}" -eq 40 ] || fail_now "the folder lists ${#listed[@]} files"
line_file() { echo "$work/files/${listed[$1]}"; }
removed() { test ! -e "$(line_file "$1")"; }
kept() { test -e "$(line_file "$1")"; }

# --- The delete question answers Esc and its close button with No.
list_row "$results" 7 22 0
keys "$results" End Up Up Up Delete # line 36, near the end
confirm=$(framed_window '^Delete this file\?$') || fail_now "the Delete key asked nothing"
shot root keyboard_delete_question
keys "$confirm" Escape
check "Esc closes the delete question" within "$DEADLINE" gone "$confirm"
check "Esc on the delete question keeps the file" kept 36
keys "$results" Delete
confirm=$(framed_window '^Delete this file\?$') || fail_now "the Delete key asked nothing the second time"
close_button "$confirm"
check "the title bar's close button closes the delete question" within "$DEADLINE" gone "$confirm"
check "the close button on the delete question keeps the file" kept 36

# --- Yes, then Down: the caret stayed on the replaced line, so Down goes to
# the line after it, and the list stays scrolled where it was.
keys "$results" Delete
confirm=$(framed_window '^Delete this file\?$') || fail_now "the Delete key asked nothing the third time"
keys "$confirm" y
check "Yes deletes the line's file" within "$DEADLINE" removed 36
within "$DEADLINE" gone "$confirm"
wait_settled "$results" # the list repaints its replaced line
shot root keyboard_results_after_delete
keys "$results" Down Delete
confirm=$(framed_window '^Delete this file\?$') || fail_now "Down and Delete asked nothing"
shot root keyboard_delete_question_after_down
keys "$confirm" y
check "Down after a delete goes to the next line: its file is deleted" within "$DEADLINE" removed 37
within "$DEADLINE" gone "$confirm"
check "the first line's file stays" kept 0
check "the line before stays" kept 35
wait_settled "$results"
shot root keyboard_results_after_second_delete

# --- The "Hey!" box keeps its classic Esc: its one OK.
keys "$results" Up Delete
hey=$(framed_window '^Hey!$') || fail_now "a deleted line's Delete key showed no Hey! box"
keys "$hey" Escape
check "Esc answers the Hey! box" within "$DEADLINE" gone "$hey"

click "$results" 223 3 52 14 # Exit program
program_ends "Exit program"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; sed 's/^/korvalin: /' "$work/korvalin.log"; exit 1; }
echo "all checks passed"
