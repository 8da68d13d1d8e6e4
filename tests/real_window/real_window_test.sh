#!/bin/bash
# The real korvalin in a real X server: Xvfb with openbox, driven by xdotool
# with the keyboard and the mouse as a user would. It checks the files on disk
# and saves a screenshot of every window it opens into SHOT_DIR.
#
#   real_window_test.sh KORVALIN_EXE SHOT_DIR SLOW_READS_MODULE
#
# SLOW_READS_MODULE is preloaded into the program to make the reads of one
# file slow, so that a checksum lasts long enough to be cancelled.
#
# Exit status 0 on success, 1 on a failed check, 77 when a tool is missing.
set -u
exe=$1
shots=$2
slow_reads=$3
desktop_entry=$(dirname "$0")/../../resources/desktop/org.korvalin.Korvalin.desktop
for tool in Xvfb openbox xdotool xwininfo xprop import convert compare; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps)"; exit 77; }
done

work=$(mktemp -d /tmp/korvalin-real-window-XXXXXX)
buttons="$work/buttons" # the main window's buttons cut from its shots, for comparing
mkdir -p "$shots" "$buttons" "$work/config" "$work/run" "$work/temp" "$work/home" "$work/tree/sub"
chmod 700 "$work/run"
. "$(dirname "$0")/x_session.sh"
start_xvfb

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

# Window helpers beyond the shared ones.
# A click that opens a window: under a loaded machine the first click can be
# lost while the window manager hands the focus back, so when the window is
# not there a while after, the click is made again.
click_open() { # click_open TITLE-REGEX ID X Y CX CY -> window id
    local id
    click "${@:2}"
    id=$(wait_window "$1" 10) && { echo "$id"; return 0; }
    click "${@:2}"
    wait_window "$1"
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
no_position_of_its_own() { # the window asks the window manager for no place
    ! xprop -id "$1" WM_NORMAL_HINTS | grep -q 'user specified location'
}
centred_on_screen() { # centred_on_screen ID, within 4 pixels
    local x y
    read -r x y < <(centre "$1")
    ((x - 512 < 4 && 512 - x < 4 && y - 384 < 4 && 384 - y < 4)) ||
        { echo "centred at $x,$y"; return 1; }
}
wm_class_is_the_entrys() { # WM_CLASS's class is the desktop entry's StartupWMClass
    local class wanted
    class=$(xprop -id "$1" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
    wanted=$(sed -n 's/^StartupWMClass=//p' "$desktop_entry")
    [ -n "$wanted" ] && [ "$class" = "$wanted" ] || { echo "WM_CLASS $class, StartupWMClass $wanted"; return 1; }
}
caption_has_room() { # caption_has_room ID: the frame fits the caption in openbox's title font
    local name left right top width text
    name=$(xdotool getwindowname "$1")
    read -r left right top < <(xprop -id "$1" _NET_FRAME_EXTENTS | awk -F'[=,]' '{print $2, $3, $4}')
    width=$(($(xwininfo -id "$1" | awk '/Width:/ {print $2}') + left + right))
    # openbox's default theme: "sans" 8 point bold, and per button a square
    # as high as the title bar (icon, iconify, maximize, close at most).
    text=$(convert -density 96 -pointsize 8 -font DejaVu-Sans-Bold label:"$name" -format %w info:)
    echo "caption \"$name\": $text pixels of text, frame $width pixels wide, title bar $top"
    ((width >= text + 4 * top)) || { echo "the frame is too narrow for its caption"; return 1; }
}
button_shot() { # button_shot IMAGE X Y CX CY OUT: a control's rectangle of a window's shot
    convert "$1" -crop "$(($4 * 7 / 4))x$(($5 * 13 / 8))+$(($2 * 7 / 4))+$(($3 * 13 / 8))" +repage "$6"
}
same_image() {
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]
}
differs() { ! same_image "$@"; }
shown_as_before() { # shown_as_before NAME...: each button looks as it did when idle
    local b
    for b in "$@"; do same_image "$buttons/idle-$b.png" "$buttons/now-$b.png" || { echo "$b differs"; return 1; }; done
}
shown_otherwise() { # shown_otherwise NAME...: each button looks other than when idle (greyed)
    local b
    for b in "$@"; do same_image "$buttons/idle-$b.png" "$buttons/now-$b.png" && { echo "$b unchanged"; return 1; }; done
    return 0
}
# The main window's buttons, by name: their template rectangles.
declare -A BUTTON=([choose]="6 16 36 15" [options]="153 7 36 21" [help]="242 7 22 21"
    [exit]="267 7 22 21" [record]="6 61 105 54" [compare]="184 61 105 54")
button_shots() { # button_shots ID PREFIX: each button of the main window as it looks now
    local b
    import -window "$1" "$buttons/$2-main.png"
    for b in "${!BUTTON[@]}"; do
        # shellcheck disable=SC2086
        button_shot "$buttons/$2-main.png" ${BUTTON[$b]} "$buttons/$2-$b.png"
    done
}
MWM_FUNC_MINIMIZE=8
MWM_FUNC_MAXIMIZE=16

# In the sanitizer build the leak check would count the caches that the X and
# font libraries keep until the process ends; memory errors still fail.
# The sanitizer's runtime need not come first when the slow reads are preloaded.
start_korvalin() {
    LD_PRELOAD="$slow_reads" KORVALIN_SLOW_READS_NAME=large.bin KORVALIN_SLOW_READS_MS=250 \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0" \
        "$exe" "$@" >"$work/korvalin.log" 2>&1 &
    app_pid=$!
}
window_icon_sizes() { # the sizes _NET_WM_ICON holds, smallest first
    xprop -len 4000000 -id "$1" _NET_WM_ICON | sed -n 's/.*Icon (\([0-9]*\) x [0-9]*):.*/\1/p' | sort -n | tr '\n' ' '
}
type_into_picker() { # type_into_picker ID PATH: the name, then Enter; true once it is gone
    wait_settled "$1"
    keys "$1" ctrl+a
    xdotool type --delay 5 "$2"
    answer "$1" Return
}
lines_of() { wc -l <"$1" 2>/dev/null || echo 0; }
has_lines() { [ "$(lines_of "$1")" -eq "$2" ]; }

# The window manager is up first, so that it places the main window.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
within "$DEADLINE" wm_running
start_korvalin
main=$(wait_window "^Korvalin$") || { xdotool search --name . | while read -r w; do echo "window $w: $(xdotool getwindowname "$w")"; xwininfo -id $w | grep Map; done; ps -o pid,stat,cmd -p "$app_pid" "$wm_pid"; cat "$work/openbox.log"; gdb -p "$app_pid" -batch -ex "thread apply all bt 12" 2>/dev/null | grep -E "^#|^Thread" | head -40; fail_now "the main window did not appear"; }
wait_settled "$main"
shot "$main" main_window
import -window root "$shots/screen_main_window_placed.png" && echo "screenshot: $shots/screen_main_window_placed.png"
echo "main window at $(geometry "$main"), $(xprop -id "$main" WM_CLASS)"
check "the main window leaves its place to the window manager" no_position_of_its_own "$main"
check "WM_CLASS is the desktop entry's StartupWMClass" wm_class_is_the_entrys "$main"
check "a normal start writes nothing to standard error" test ! -s "$work/korvalin.log"
check "the main window has a fixed size" fixed_size "$main"
check "the main window offers no maximize" lacks_function "$main" $MWM_FUNC_MAXIMIZE
# The icon in every size the desktop installs, for a task switcher at any scale.
echo "_NET_WM_ICON sizes: $(window_icon_sizes "$main")"
check "the window's icon comes in 16, 32, 48, 64, 128 and 256 pixels" \
    test "$(window_icon_sizes "$main")" = "16 32 48 64 128 256 "
# openbox's window switcher shows it, from the sizes the window gave.
# A Tab taken before openbox holds the focus is lost, so it is pressed again.
xdotool windowactivate --sync "$main" >/dev/null 2>&1
import -window root "$work/screen-before-switcher.png"
xdotool keydown alt
switcher_shown() {
    xdotool key Tab && sleep 0.3 && import -window root "$shots/window_switcher.png" &&
        differs "$work/screen-before-switcher.png" "$shots/window_switcher.png"
}
within "$DEADLINE" switcher_shown && echo "screenshot: $shots/window_switcher.png"
xdotool keyup alt
wait_settled "$main"

# Help: "???" opens the contents; Esc closes the viewer.
help=$(click_open '^Korvalin Help: Contents$' "$main" 242 7 22 21)
check "??? opens the help viewer on its contents" test -n "$help"
if [ -n "$help" ]; then
    wait_settled "$help"
    shot "$help" help_viewer
    check "Esc closes the help viewer" answer "$help" Escape
fi

# Options: choose "No sound", untick the subdirectories, Save.
options=$(click_open '^Options$' "$main" 153 7 36 21)
check "Options opens its dialog" test -n "$options"
if [ -n "$options" ]; then
    wait_settled "$options"
    shot "$options" options_dialog
    check "the options dialog has a fixed size" fixed_size "$options"
    check "the options dialog offers no maximize" lacks_function "$options" $MWM_FUNC_MAXIMIZE
    check "the options dialog offers no minimize" lacks_function "$options" $MWM_FUNC_MINIMIZE
    click "$options" 16 17 49 10
    click "$options" 15 71 96 10
    click "$options" 8 90 32 14
    check "Save closes the options dialog" wait_gone "$options"
    check "Save wrote the sound" within "$DEADLINE" grep -q '^finishsound=0' "$work/config/quillent.ini"
    check "Save wrote the recursion" within "$DEADLINE" grep -q '^recursion=0' "$work/config/quillent.ini"
    # Back to recording subdirectories, with the keyboard: Tab to the box, Space, Enter saves.
    options=$(click_open '^Options$' "$main" 153 7 36 21)
    wait_settled "$options"
    click "$options" 15 71 96 10
    answer "$options" Return
    check "Enter saved the recursion again" within "$DEADLINE" grep -q '^recursion=1' "$work/config/quillent.ini"
fi

# Choose: the directory chooser lists the start directory's subdirectories;
# Cancel keeps the start directory.
chooser=$(click_open '^Directory to check for changes$' "$main" 6 16 36 15)
check "Choose opens the directory chooser" test -n "$chooser"
if [ -n "$chooser" ]; then
    wait_settled "$chooser"
    shot "$chooser" directory_chooser
    cp "$shots/directory_chooser.png" "$work/chooser-top.png"
    check "the chooser offers no minimize" lacks_function "$chooser" $MWM_FUNC_MINIMIZE
    check "the chooser can be resized from its first size" resizable "$chooser"
    # Scrolled down, then into a folder: the new listing starts at its top.
    click "$chooser" 12 25 116 10
    keys "$chooser" End
    scrolled() { import -window "$chooser" "$work/chooser-now.png" && differs "$work/chooser-top.png" "$work/chooser-now.png"; }
    within "$DEADLINE" scrolled
    wait_settled "$chooser"
    shot "$chooser" directory_chooser_scrolled_down
    cp "$shots/directory_chooser_scrolled_down.png" "$work/chooser-scrolled.png"
    double_click "$chooser" 12 90 116 10
    entered() { import -window "$chooser" "$work/chooser-now.png" && differs "$work/chooser-scrolled.png" "$work/chooser-now.png"; }
    within "$DEADLINE" entered
    wait_settled "$chooser"
    shot "$chooser" directory_chooser_new_listing_at_top
    xdotool windowsize "$chooser" 500 500
    sized() { read -r _ _ w h < <(geometry "$chooser") && [ "$w" -eq 500 ] && [ "$h" -eq 500 ]; }
    within "$DEADLINE" sized
    wait_settled "$chooser"
    shot "$chooser" directory_chooser_resized
    read -r _ _ cw ch < <(geometry "$chooser")
    # Cancel keeps its place by the bottom edge, in the middle.
    read -r ox oy < <(origin "$chooser")
    xdotool mousemove $((ox + (52 * 2 + 37) * 7 / 8 + (cw - 247) / 2)) $((oy + (141 * 2 + 14) * 13 / 16 + ch - 262)) click 1
    check "Cancel closes the chooser" wait_gone "$chooser"
fi

# A long run: a large file's CRC-32. While it lasts, Choose, Options, Exit
# and COMPARE are disabled (greyed, a click does nothing); Help and CANCEL
# are not. A press of CANCEL disables CANCEL at once; when the run has
# ended, every button is back. The file's bytes are real, since the holes of a
# sparse file are not read, and each read of it is made slow.
head -c 32M /dev/urandom >"$work/tree/large.bin"
wait_settled "$main"
button_shots "$main" idle
# Each state is looked for again until it shows or the deadline passes.
looks_otherwise() { button_shots "$main" now && shown_otherwise "$@"; }
looks_as_before() { button_shots "$main" now && shown_as_before "$@"; }
looks_taken() { button_shots "$main" now && differs "$buttons/cancel-before.png" "$buttons/now-record.png"; }
choosers() { xdotool search --name '^Directory to check for changes$' 2>/dev/null | wc -l; }
box=$(click_open '^WARNING:$' "$main" 6 61 105 54) && answer "$box" Return
picker=$(wait_window '^Enter file to store information to$')
if [ -n "$picker" ]; then
    type_into_picker "$picker" "$data"
    check "during a run Choose, Options, Exit and COMPARE are greyed" within "$DEADLINE" looks_otherwise choose options exit compare
    cp "$buttons/now-main.png" "$shots/main_window_during_run.png" && echo "screenshot: $shots/main_window_during_run.png"
    # The part of the window the picker covered may be drawn a moment later.
    check "during a run Help is as before" within "$DEADLINE" looks_as_before help
    cp "$buttons/now-record.png" "$buttons/cancel-before.png"
    choosers_before=$(choosers)
    click "$main" 6 16 36 15
    click "$main" 6 61 105 54
    # Well within the checksum, which lasts seconds.
    check "the pressed CANCEL shows that it was taken" within "$DEADLINE" looks_taken
    cp "$buttons/now-main.png" "$shots/main_window_after_cancel_press.png" && echo "screenshot: $shots/main_window_after_cancel_press.png"
    cp "$buttons/now-record.png" "$buttons/after-cancel-record.png"
    # The program took the click on Choose before the later one on CANCEL.
    check "a click on the greyed Choose opens nothing" test "$(choosers)" -eq "$choosers_before" -a -z "$(visible_window '^Directory to check for changes$')"
    # The begun checksum finishes first: a few seconds.
    box=$(wait_window '^WARNING:$')
    check "the cancelled recording says so" test -n "$box"
    if [ -n "$box" ]; then
        check "the cancelled recording's box takes Enter" answer "$box" Return
        check "after the run every button is back" within "$DEADLINE" looks_as_before choose options exit compare help
        check "after the run RECORD 1 takes presses again" \
            differs "$buttons/after-cancel-record.png" "$buttons/now-record.png"
    fi
fi
rm "$work/tree/large.bin"

# RECORD 1: the CRC question, the file picker, the overwrite question, the data file.
box=$(click_open '^WARNING:$' "$main" 6 61 105 54)
check "RECORD 1 asks about CRCs in a message box" test -n "$box"
if [ -n "$box" ]; then
    wait_settled "$box"
    shot "$box" message_box_crc_question
    check "the message box is centred over the main window" centred_over "$box" "$main"
    answer "$box" Return
fi
picker=$(wait_window '^Enter file to store information to$')
check "the record picker opens" test -n "$picker"
if [ -n "$picker" ]; then
    wait_settled "$picker"
    shot "$picker" file_picker_record
    check "the picker is centred over the main window" centred_over "$picker" "$main"
    type_into_picker "$picker" "$data"
fi
box=$(wait_window '^Warning$')
check "the program asks before it overwrites the data file" test -n "$box"
[ -n "$box" ] && answer "$box" Return
check "the data file has seven lines" within "$DEADLINE" has_lines "$data" 7
check "the data file begins with its marker" grep -q '^ORVIK_TELMAR' "$data"
check "the data file lists a.txt" grep -q "^$work/tree/a.txt " "$data"
check "the data file lists sub/b.dat" grep -q "^$work/tree/sub/b.dat " "$data"
check "after the recording the buttons are back" within "$DEADLINE" looks_as_before choose compare
wait_settled "$main"
shot "$main" main_window_after_recording

# Change the tree, then COMPARE to 1: one new file, one deleted.
printf 'three\n' >"$work/tree/c.txt"
rm "$work/tree/sub/b.dat" "$work/tree/$long_name"
picker=$(click_open '^Enter file containing recorded info$' "$main" 184 61 105 54)
check "the compare picker opens" test -n "$picker"
if [ -n "$picker" ]; then
    wait_settled "$picker"
    shot "$picker" file_picker_compare
    type_into_picker "$picker" "$data"
fi
results=$(wait_window '^Korvalin Results$')
check "the comparison opens the results dialog" test -n "$results"
if [ -n "$results" ]; then
    wait_settled "$results"
    shot "$results" results_dialog
    check "the results dialog can be resized from its first size" resizable "$results"
    check "the results dialog offers no minimize" lacks_function "$results" $MWM_FUNC_MINIMIZE
    # The Delete key on the first line asks as a double click does; No keeps the file.
    click "$results" 7 22 267 10
    keys "$results" Delete
    confirm=$(wait_window '^Delete this file\?$')
    check "the Delete key on a line asks before deleting" test -n "$confirm"
    if [ -n "$confirm" ]; then
        wait_settled "$confirm"
        shot "$confirm" message_box_delete_key
        answer "$confirm" alt+n
    fi
    # The first line is the new file (new and changed files come in the walk's
    # order, deleted ones after them): double-click it and confirm.
    double_click "$results" 7 22 267 10
    confirm=$(wait_window '^Delete this file\?$')
    check "a double-click asks before deleting" test -n "$confirm"
    # The answer No was acted on before the program took the double click.
    check "No to the Delete key kept the file" test -e "$work/tree/c.txt"
    if [ -n "$confirm" ]; then
        wait_settled "$confirm"
        import -frame -window "$(xdotool getwindowfocus)" "$shots/message_box_delete.png" 2>/dev/null ||
            shot "$confirm" message_box_delete
        echo "screenshot: $shots/message_box_delete.png"
        check "the delete question's caption has room in its title bar" caption_has_room "$confirm"
        answer "$confirm" Return
    fi
    double_click "$results" 7 22 267 10
    confirm=$(wait_window '^Delete this file\?$')
    check "Enter answers No: the file stays" test -n "$confirm" -a -e "$work/tree/c.txt"
    [ -n "$confirm" ] && answer "$confirm" y
    check "Yes deleted the new file" within "$DEADLINE" test ! -e "$work/tree/c.txt"
    check "the other files stay" test -e "$work/tree/a.txt"
    wait_settled "$results"
    shot "$results" results_dialog_after_delete

    # To File: the report picker, then the report on disk.
    picker=$(click_open '^Enter file to store results to$' "$results" 6 194 52 14)
    check "To File opens the report picker" test -n "$picker"
    if [ -n "$picker" ]; then
        wait_settled "$picker"
        shot "$picker" file_picker_report
        type_into_picker "$picker" "$work/report.txt"
    fi
    # The report comes whole or not at all: it is renamed into place.
    check "the report is written" within "$DEADLINE" test -s "$work/report.txt"
    check "the report names the new file" grep -q "c.txt" "$work/report.txt"
    check "the report names the deleted file" grep -q "b.dat" "$work/report.txt"
    check "the report names the data file" grep -q "1storage.use" "$work/report.txt"
    check "the report's lines end in CR LF" grep -q $'\r$' "$work/report.txt"

    # Larger: the list grows, the long line gets a horizontal scroll bar and
    # its whole text as a tooltip; "Exit program" keeps the top right corner.
    xdotool windowsize "$results" 900 560
    grown() { read -r _ _ w _ < <(geometry "$results") && [ "$w" -eq 900 ]; }
    check "the results dialog grew" within "$DEADLINE" grown
    wait_settled "$results"
    read -r _ _ rw rh < <(geometry "$results")
    shot "$results" results_dialog_resized
    read -r ox oy < <(origin "$results")
    # The second line is the long one; resting on it opens a tooltip, a
    # window of its own.
    xdotool windowactivate --sync "$results" >/dev/null 2>&1
    windows=$(xwininfo -root -tree | wc -l)
    xdotool mousemove $((ox + 200)) $((oy + 22 * 13 / 8 + 8 + 15))
    sleep 0.2
    xdotool mousemove_relative 2 0
    more_windows() { [ "$(xwininfo -root -tree | wc -l)" -gt "$windows" ]; }
    check "a line too long for the list shows a tooltip" within "$DEADLINE" more_windows
    sleep 0.3
    import -window root "$shots/results_dialog_tooltip.png" && echo "screenshot: $shots/results_dialog_tooltip.png"

    # "Exit program" ends the whole program; the time it takes is shown.
    start=$(date +%s%N)
    xdotool mousemove $((ox + (223 * 2 + 52) * 7 / 8 + rw - 491)) $((oy + (3 * 2 + 14) * 13 / 16)) click 1
else
    start=$(date +%s%N)
    click "$main" 267 7 22 21
fi
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
within "$DEADLINE" ended
end=$(date +%s%N)
if ! ended; then
    echo "FAILED: the program still runs $DEADLINE s after its exit was pressed"; failures=$((failures + 1))
else
    wait "$app_pid"; status=$?; app_pid=
    echo "the program ended $(((end - start) / 1000000)) ms after the click"
    check "the program ended with status 0" test "$status" -eq 0
fi
check "the settings keep the data file" grep -q "^storage=$data" "$work/config/quillent.ini"
check "the settings keep the report" grep -q "^result=$work/report.txt" "$work/config/quillent.ini"
check "the changes file is gone" test -z "$(ls -A "$work/temp")"
check "the start directory is kept" grep -q "^startdir=$work/tree/" "$work/config/quillent.ini"

# Without a window manager: the main window in the middle of the screen, a
# message box and a file picker over it. Started with options the toolkit
# takes for itself, which work as they always have.
kill "$wm_pid" && wait "$wm_pid" 2>/dev/null
wm_pid=
start_korvalin -platform xcb -display "$DISPLAY" -session korvalin-test -name korvalin
main=$(wait_window "^Korvalin$")
check "without a window manager, and with the toolkit's options, the main window opens" test -n "$main"
if [ -n "$main" ]; then
    wait_settled "$main"
    import -window root "$shots/screen_main_window_without_window_manager.png" &&
        echo "screenshot: $shots/screen_main_window_without_window_manager.png"
    check "without a window manager the main window is centred on the screen" centred_on_screen "$main"
    click "$main" 6 61 105 54
    box=$(wait_window '^WARNING:$')
    check "without a window manager the box is centred over the main window" centred_over "$box" "$main"
    answer "$box" Return
    picker=$(wait_window '^Enter file to store information to$')
    check "without a window manager the picker is centred over the main window" centred_over "$picker" "$main"
    wait_settled "$picker"
    import -window root "$shots/file_picker_without_window_manager.png" &&
        echo "screenshot: $shots/file_picker_without_window_manager.png"
    answer "$picker" Escape
    click "$main" 267 7 22 21
    within "$DEADLINE" ended
    ended && app_pid= || { echo "FAILED: Exit did not end the program"; failures=$((failures + 1)); }
fi

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; sed 's/^/korvalin: /' "$work/korvalin.log"; exit 1; }
echo "all checks passed"
