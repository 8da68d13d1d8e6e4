#!/bin/bash
# The real korvalin in a real X server: Xvfb with openbox, driven by xdotool
# with the keyboard and the mouse as a user would. It checks the files on disk
# and saves a screenshot of every window it opens into SHOT_DIR.
#
#   real_window_test.sh KORVALIN_EXE SHOT_DIR
#
# Exit status 0 on success, 1 on a failed check, 77 when a tool is missing.
set -u
exe=$1
shots=$2
for tool in Xvfb openbox xdotool xwininfo xprop import; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps)"; exit 77; }
done

work=$(mktemp -d /tmp/korvalin-real-window-XXXXXX)
mkdir -p "$shots" "$work/config" "$work/run" "$work/temp" "$work/home" "$work/tree/sub"
chmod 700 "$work/run"
xvfb_pid= wm_pid= app_pid=
finish() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

failures=0
check() { # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
fail_now() { echo "FAILED: $1"; sed "s/^/korvalin: /" "$work/korvalin.log" 2>/dev/null; exit 1; }

# Our own X server, on whatever display number is free.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || fail_now "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work/temp" TZ=UTC
printf 'one\n' >"$work/tree/a.txt"
printf 'two two\n' >"$work/tree/sub/b.dat"
# Folders enough to scroll the chooser, each with folders of its own; and a
# file with a name too long for the results list, deleted before comparing.
for d in $(seq -w 10 49); do mkdir -p "$work/tree/d$d/inner"{10..40}; done
long_name="a-name-far-too-long-for-the-list-$(printf 'x%.0s' $(seq 160))-end.txt"
printf 'long\n' >"$work/tree/$long_name"
printf '[korvalin]\r\nstartdir=%s/tree/\r\ncrcchange=1\r\n' "$work" >"$work/config/quillent.ini"
data="$work/1storage.use"

# Window helpers. Controls are placed from dialog units at base units 7/13:
# x pixels = dlu * 7 / 4, y pixels = dlu * 13 / 8.
wait_window() { # wait_window TITLE-REGEX -> window id
    local id
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
        [ -n "$id" ] && { sleep 0.3; echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}
wait_gone() { # wait_gone ID
    for _ in $(seq 200); do
        xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
        sleep 0.05
    done
    return 1
}
origin() { # origin ID -> "X Y" of the client area on the screen
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'
}
click() { # click ID X Y CX CY (a control's template rectangle, dialog units)
    local ox oy
    read -r ox oy < <(origin "$1")
    xdotool mousemove $((ox + ($2 * 2 + $4) * 7 / 8)) $((oy + ($3 * 2 + $5) * 13 / 16)) click 1
}
double_click() {
    local ox oy
    read -r ox oy < <(origin "$1")
    xdotool mousemove $((ox + ($2 * 2 + $4) * 7 / 8)) $((oy + ($3 * 2 + $5) * 13 / 16)) click --repeat 2 --delay 80 1
}
shot() { # shot ID NAME
    import -window "$1" "$shots/$2.png" && echo "screenshot: $shots/$2.png"
}
keys() { # keys ID KEY... : to the focused window of ID's dialog
    xdotool windowactivate --sync "$1" >/dev/null 2>&1
    xdotool key --clearmodifiers "${@:2}"
}
motif_functions() { # the functions word of a window's _MOTIF_WM_HINTS
    xprop -id "$1" _MOTIF_WM_HINTS | awk -F'[=,]' '{gsub(/ /, "", $3); print $3}'
}
resizable() { # the smallest size is the window's first size, and there is no largest
    local hints w h
    hints=$(xprop -id "$1" WM_NORMAL_HINTS)
    read -r w h < <(xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
    echo "$hints" | grep -q "minimum size: $w by $h" &&
        ! echo "$hints" | grep -q "maximum size: $w by $h"
}
fixed_size() {
    local hints
    hints=$(xprop -id "$1" WM_NORMAL_HINTS)
    [ "$(echo "$hints" | sed -n 's/.*minimum size: //p')" = "$(echo "$hints" | sed -n 's/.*maximum size: //p')" ]
}
centre() { # centre ID -> "X Y" of the window on the screen
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print int(x + w / 2), int(y + h / 2)}'
}
geometry() { # geometry ID -> "X Y W H" on the screen
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
clamp() { # clamp V LOW HIGH
    local v=$1
    ((v > $3)) && v=$3
    ((v < $2)) && v=$2
    echo "$v"
}
centred_over() { # centred_over ID OWNER: centred as far as the screen allows, within 40 pixels
    local x y w h ox oy ow oh ex ey
    read -r x y w h < <(geometry "$1")
    read -r ox oy ow oh < <(geometry "$2")
    ex=$(clamp $((ox + ow / 2 - w / 2)) 0 $((1024 - w)))
    ey=$(clamp $((oy + oh / 2 - h / 2)) 0 $((768 - h)))
    ((x - ex < 40 && ex - x < 40 && y - ey < 40 && ey - y < 40)) ||
        { echo "placed at $x,$y, not near $ex,$ey"; return 1; }
}
lacks_function() { # lacks_function ID BIT
    (($(motif_functions "$1") & $2)) && return 1 || return 0
}
MWM_FUNC_MINIMIZE=8
MWM_FUNC_MAXIMIZE=16

# In the sanitizer build the leak check would count the caches that the X and
# font libraries keep until the process ends; memory errors still fail.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$exe" >"$work/korvalin.log" 2>&1 &
app_pid=$!
# The window manager comes second and takes over the mapped main window: a
# window mapped while it is still starting may never be shown.
for _ in $(seq 200); do
    xdotool search --onlyvisible --name '^Korvalin$' >/dev/null 2>&1 && break
    sleep 0.05
done
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 200); do xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
main=$(wait_window "^Korvalin$") || { xdotool search --name . | while read -r w; do echo "window $w: $(xdotool getwindowname "$w")"; xwininfo -id $w | grep Map; done; ps -o pid,stat,cmd -p "$app_pid" "$wm_pid"; cat "$work/openbox.log"; gdb -p "$app_pid" -batch -ex "thread apply all bt 12" 2>/dev/null | grep -E "^#|^Thread" | head -40; fail_now "the main window did not appear"; }
shot "$main" main_window
check "the main window has a fixed size" fixed_size "$main"
check "the main window offers no maximize" lacks_function "$main" $MWM_FUNC_MAXIMIZE

# Help: "???" opens the contents; Esc closes the viewer.
click "$main" 242 7 22 21
help=$(wait_window '^Korvalin Help: Contents$')
check "??? opens the help viewer on its contents" test -n "$help"
if [ -n "$help" ]; then
    shot "$help" help_viewer
    keys "$help" Escape
    check "Esc closes the help viewer" wait_gone "$help"
fi

# Options: choose "No sound", untick the subdirectories, Save.
click "$main" 153 7 36 21
options=$(wait_window '^Options$')
check "Options opens its dialog" test -n "$options"
if [ -n "$options" ]; then
    shot "$options" options_dialog
    check "the options dialog has a fixed size" fixed_size "$options"
    check "the options dialog offers no maximize" lacks_function "$options" $MWM_FUNC_MAXIMIZE
    check "the options dialog offers no minimize" lacks_function "$options" $MWM_FUNC_MINIMIZE
    click "$options" 16 17 49 10
    click "$options" 15 71 96 10
    click "$options" 8 90 32 14
    check "Save closes the options dialog" wait_gone "$options"
    check "Save wrote the sound" grep -q '^finishsound=0' "$work/config/quillent.ini"
    check "Save wrote the recursion" grep -q '^recursion=0' "$work/config/quillent.ini"
    # Back to recording subdirectories, with the keyboard: Tab to the box, Space, Enter saves.
    click "$main" 153 7 36 21
    options=$(wait_window '^Options$')
    click "$options" 15 71 96 10
    keys "$options" Return
    wait_gone "$options"
    check "Enter saved the recursion again" grep -q '^recursion=1' "$work/config/quillent.ini"
fi

# Choose: the directory chooser lists the start directory's subdirectories;
# Cancel keeps the start directory.
click "$main" 6 16 36 15
chooser=$(wait_window '^Directory to check for changes$')
check "Choose opens the directory chooser" test -n "$chooser"
if [ -n "$chooser" ]; then
    shot "$chooser" directory_chooser
    check "the chooser offers no minimize" lacks_function "$chooser" $MWM_FUNC_MINIMIZE
    check "the chooser can be resized from its first size" resizable "$chooser"
    # Scrolled down, then into a folder: the new listing starts at its top.
    click "$chooser" 12 25 116 10
    keys "$chooser" End
    sleep 0.3
    shot "$chooser" directory_chooser_scrolled_down
    double_click "$chooser" 12 90 116 10
    sleep 0.8
    shot "$chooser" directory_chooser_new_listing_at_top
    xdotool windowsize "$chooser" 500 500
    sleep 1
    shot "$chooser" directory_chooser_resized
    read -r _ _ cw ch < <(geometry "$chooser")
    # Cancel keeps its place by the bottom edge, in the middle.
    read -r ox oy < <(origin "$chooser")
    xdotool mousemove $((ox + (52 * 2 + 37) * 7 / 8 + (cw - 247) / 2)) $((oy + (141 * 2 + 14) * 13 / 16 + ch - 262)) click 1
    check "Cancel closes the chooser" wait_gone "$chooser"
fi

# RECORD 1: the CRC question, the file picker, the data file.
click "$main" 6 61 105 54
box=$(wait_window '^WARNING:$')
check "RECORD 1 asks about CRCs in a message box" test -n "$box"
if [ -n "$box" ]; then
    shot "$box" message_box_crc_question
    check "the message box is centred over the main window" centred_over "$box" "$main"
    keys "$box" Return
fi
picker=$(wait_window '^Enter file to store information to$')
check "the record picker opens" test -n "$picker"
if [ -n "$picker" ]; then
    sleep 0.5
    shot "$picker" file_picker_record
    check "the picker is centred over the main window" centred_over "$picker" "$main"
    keys "$picker" ctrl+a
    xdotool type --delay 5 "$data"
    sleep 0.3
    keys "$picker" Return
fi
for _ in $(seq 200); do [ -s "$data" ] && grep -q 'b.dat' "$data" && break; sleep 0.05; done
sleep 0.5
check "the data file begins with its marker" grep -q '^ORVIK_TELMAR' "$data"
check "the data file lists a.txt" grep -q "^$work/tree/a.txt " "$data"
check "the data file lists sub/b.dat" grep -q "^$work/tree/sub/b.dat " "$data"
check "the data file has seven lines" test "$(wc -l <"$data")" -eq 7
shot "$main" main_window_after_recording

# Change the tree, then COMPARE to 1: one new file, one deleted.
printf 'three\n' >"$work/tree/c.txt"
rm "$work/tree/sub/b.dat" "$work/tree/$long_name"
click "$main" 184 61 105 54
picker=$(wait_window '^Enter file containing recorded info$')
check "the compare picker opens" test -n "$picker"
if [ -n "$picker" ]; then
    sleep 0.5
    shot "$picker" file_picker_compare
    keys "$picker" ctrl+a
    xdotool type --delay 5 "$data"
    sleep 0.3
    keys "$picker" Return
fi
results=$(wait_window '^Korvalin Results$')
check "the comparison opens the results dialog" test -n "$results"
if [ -n "$results" ]; then
    shot "$results" results_dialog
    check "the results dialog can be resized from its first size" resizable "$results"
    check "the results dialog offers no minimize" lacks_function "$results" $MWM_FUNC_MINIMIZE
    # The Delete key on the first line asks as a double click does; No keeps the file.
    click "$results" 7 22 267 10
    keys "$results" Delete
    confirm=$(wait_window '^Delete this file\?$')
    check "the Delete key on a line asks before deleting" test -n "$confirm"
    if [ -n "$confirm" ]; then
        shot "$confirm" message_box_delete_key
        keys "$confirm" alt+n
        wait_gone "$confirm"
    fi
    check "No to the Delete key kept the file" test -e "$work/tree/c.txt"
    # The first line is the new file (new and changed files come in the walk's
    # order, deleted ones after them): double-click it and confirm.
    double_click "$results" 7 22 267 10
    confirm=$(wait_window '^Delete this file\?$')
    check "a double-click asks before deleting" test -n "$confirm"
    if [ -n "$confirm" ]; then
        shot "$confirm" message_box_delete
        keys "$confirm" Return
        wait_gone "$confirm"
    fi
    for _ in $(seq 100); do [ -e "$work/tree/c.txt" ] || break; sleep 0.05; done
    check "Yes deleted the new file" test ! -e "$work/tree/c.txt"
    check "the other files stay" test -e "$work/tree/a.txt"
    shot "$results" results_dialog_after_delete

    # To File: the report picker, then the report on disk.
    click "$results" 6 194 52 14
    picker=$(wait_window '^Enter file to store results to$')
    check "To File opens the report picker" test -n "$picker"
    if [ -n "$picker" ]; then
        sleep 0.5
        shot "$picker" file_picker_report
        keys "$picker" ctrl+a
        xdotool type --delay 5 "$work/report.txt"
        sleep 0.3
        keys "$picker" Return
    fi
    for _ in $(seq 100); do [ -s "$work/report.txt" ] && break; sleep 0.05; done
    sleep 0.3
    check "the report names the new file" grep -q "c.txt" "$work/report.txt"
    check "the report names the deleted file" grep -q "b.dat" "$work/report.txt"
    check "the report names the data file" grep -q "1storage.use" "$work/report.txt"
    check "the report's lines end in CR LF" grep -q $'\r$' "$work/report.txt"

    # Larger: the list grows, the long line gets a horizontal scroll bar and
    # its whole text as a tooltip; "Exit program" keeps the top right corner.
    xdotool windowsize "$results" 900 560
    sleep 0.6
    read -r _ _ rw rh < <(geometry "$results")
    check "the results dialog grew" test "$rw" -eq 900
    shot "$results" results_dialog_resized
    read -r ox oy < <(origin "$results")
    # The second line is the long one; resting on it opens a tooltip, a
    # window of its own.
    xdotool windowactivate --sync "$results" >/dev/null 2>&1
    windows=$(xwininfo -root -tree | wc -l)
    xdotool mousemove $((ox + 200)) $((oy + 22 * 13 / 8 + 8 + 15))
    sleep 0.2
    xdotool mousemove_relative 2 0
    sleep 1.5
    import -window root "$shots/results_dialog_tooltip.png" && echo "screenshot: $shots/results_dialog_tooltip.png"
    check "a line too long for the list shows a tooltip" test "$(xwininfo -root -tree | wc -l)" -gt "$windows"

    # "Exit program" ends the whole program; the time it takes is shown.
    start=$(date +%s%N)
    xdotool mousemove $((ox + (223 * 2 + 52) * 7 / 8 + rw - 491)) $((oy + (3 * 2 + 14) * 13 / 16)) click 1
else
    start=$(date +%s%N)
    click "$main" 267 7 22 21
fi
for _ in $(seq 400); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.01; done
end=$(date +%s%N)
if kill -0 "$app_pid" 2>/dev/null; then
    echo "FAILED: the program still runs 4 s after its exit was pressed"; failures=$((failures + 1))
else
    wait "$app_pid"; status=$?; app_pid=
    echo "the program ended $(((end - start) / 1000000)) ms after the click"
    check "the program ended with status 0" test "$status" -eq 0
fi
check "the settings keep the data file" grep -q "^storage=$data" "$work/config/quillent.ini"
check "the settings keep the report" grep -q "^result=$work/report.txt" "$work/config/quillent.ini"
check "the changes file is gone" test -z "$(ls -A "$work/temp")"
check "the start directory is kept" grep -q "^startdir=$work/tree/" "$work/config/quillent.ini"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; sed 's/^/korvalin: /' "$work/korvalin.log"; exit 1; }
echo "all checks passed"
