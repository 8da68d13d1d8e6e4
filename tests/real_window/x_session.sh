# The real-window tests' shared part, sourced once $work and $shots are set:
# the checks, our own X server, and the window helpers. Controls are placed
# from dialog units at base units 7/13: x pixels = dlu * 7 / 4, y pixels =
# dlu * 13 / 8.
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

start_xvfb() { # our own X server, on whatever display number is free
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || fail_now "Xvfb did not start"
    export DISPLAY=":$(cat "$work/display")"
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

wait_window() { # wait_window TITLE-REGEX [TRIES] -> window id
    local id
    for _ in $(seq "${2:-400}"); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
        [ -n "$id" ] && { sleep 0.3; echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}
within() { # within SECONDS COMMAND...: tries COMMAND until it holds or SECONDS have passed
    local end=$((SECONDS + $1))
    until "${@:2}" >/dev/null; do
        ((SECONDS < end)) || { "${@:2}"; return; }
        sleep 0.1
    done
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
