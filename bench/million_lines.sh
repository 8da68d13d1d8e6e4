#!/bin/bash
# A million results lines: a data file of LINES files that are all gone,
# compared with only "Deleted" ticked, so that the results dialog opens with
# one line per file. Peak resident memory (/usr/bin/time -v) of the whole
# process, in korvalin-drive and, when Xvfb and xdotool are there, in the real
# window, beside the same run on a small list; the difference per line, less
# the path's bytes, is what a line costs. The real window also shows how long
# the list takes to appear after the picker's Enter. Not a test: it prints its
# figures.
# Usage: million_lines.sh BUILD_DIR [LINES]   (LINES default 1000000)
set -eu
build=$(cd "$1" && pwd)
lines=${2:-1000000}
small=1000
work="$build/bench-million"
rm -rf "$work"
mkdir -p "$work/config" "$work/run" "$work/temp" "$work/home" "$work/tree"
chmod 700 "$work/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work/temp"
printf '[korvalin]\nnewfiles=0\ndeletedfiles=1\ntimechange=0\ndatechange=0\nsizechange=0\ncrcchange=0\nfinishsound=0\nstartdir=%s/tree/\n' \
    "$work" >"$work/config/quillent.ini"

# data_file N FILE: N recorded files under the empty tree, none of them there.
data_file() {
    awk -v n="$1" -v tree="$work/tree/" 'BEGIN {
        printf "ORVIK_TELMAR\r\nFriday 25/12/2026  12:00'"'"'00\"\r\n0 1\r\n%s\r\n", tree
        for (i = 0; i < n; i++)
            printf "%sfolder_%04d/recorded_file_%07d.txt 0 0 0\r\n", tree, int(i / 1000), i
    }' >"$2"
}
# path_bytes FILE: the mean length of a recorded path.
path_bytes() {
    awk 'NR > 4 { total += length($1); n++ } END { printf "%.0f", total / n }' "$1"
}
# peak_kib TIME_OUTPUT
peak_kib() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }

data_file "$lines" "$work/big.use"
data_file "$small" "$work/small.use"
path=$(path_bytes "$work/big.use")

# drive DATA: peak KiB of korvalin-drive comparing DATA, the dialog closed by "Back".
drive() {
    printf 'press 110\npick %s\npress 104\npress 111\n' "$1" >"$work/script"
    /usr/bin/time -v -o "$work/time" "$build/korvalin-drive" "$work/script" >"$work/transcript"
    grep -q '^open DIALOG_3' "$work/transcript" || { echo "million_lines: no results dialog" >&2; exit 1; }
    echo "$(peak_kib "$work/time") $(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")"
}
per_line() { # per_line BIG_KIB SMALL_KIB
    awk -v big="$1" -v small="$2" -v n="$lines" -v s="$small" -v p="$path" \
        'BEGIN { printf "%.0f", (big - small) * 1024 / (n - s) - p }'
}
echo "million_lines: $lines lines, paths of $path bytes on average"
read -r big took < <(drive "$work/big.use")
read -r little _ < <(drive "$work/small.use")
echo "korvalin-drive: peak $((big / 1024)) MiB ($little KiB with $small lines): $(per_line "$big" "$little") B per line beyond the path; the whole run took $took (m:ss), the comparison's share of the real window's time below"

for tool in Xvfb openbox xdotool; do
    command -v "$tool" >/dev/null || { echo "real window: skipped, $tool is not installed"; exit 0; }
done
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$! wm=
trap 'kill $wm $xvfb 2>/dev/null' EXIT
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
window() { # window TITLE-REGEX: waits for it, prints its id
    for _ in $(seq 2000); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.01
    done
    return 1
}
# real DATA: "PEAK_KIB MS" of the real window comparing DATA; MS from the
# picker's Enter to the results dialog on the screen.
real() {
    /usr/bin/time -v -o "$work/time" "$build/korvalin" >"$work/korvalin.log" 2>&1 &
    local app=$! main picker results start end
    main=$(window '^Korvalin$')
    # The window manager comes after the first window, as in the real-window test.
    if [ -z "$wm" ]; then
        openbox --sm-disable >"$work/openbox.log" 2>&1 &
        wm=$!
        sleep 1
    fi
    local ox oy
    read -r ox oy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    xdotool mousemove $((ox + (184 * 2 + 105) * 7 / 8)) $((oy + (61 * 2 + 54) * 13 / 16)) click 1
    picker=$(window '^Enter file containing recorded info$')
    sleep 0.5
    xdotool windowactivate --sync "$picker" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 2 "$1"
    sleep 0.3
    start=$(date +%s%N)
    xdotool key --clearmodifiers Return
    results=$(window '^Korvalin Results$')
    end=$(date +%s%N)
    sleep 1
    xdotool windowactivate --sync "$results" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers End
    sleep 0.3
    xdotool key --clearmodifiers Escape
    sleep 0.3
    xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers Escape
    wait "$app"
    echo "$(peak_kib "$work/time") $(((end - start) / 1000000))"
}
read -r rbig rms < <(real "$work/big.use")
read -r rlittle _ < <(real "$work/small.use")
echo "real window: peak $((rbig / 1024)) MiB ($rlittle KiB with $small lines): $(per_line "$rbig" "$rlittle") B per line beyond the path; the list appeared ${rms} ms after Enter (comparison included)"
