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

# Every wait is for a state (a window, a pixel region, a file's contents),
# up to one generous deadline: a loaded machine makes the program and the
# X server slow, never wrong. Each check's line tells when it held.
DEADLINE=${KORVALIN_TEST_DEADLINE:-60}
started_at=$EPOCHREALTIME
elapsed() { # seconds since the test began, to a tenth
    local now=${EPOCHREALTIME/./} then=${started_at/./}
    printf '%d.%d' $(((now - then) / 1000000)) $(((now - then) / 100000 % 10))
}
failures=0
check() { # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok [$(elapsed) s]: $1"; else echo "FAILED [$(elapsed) s]: $1"; failures=$((failures + 1)); fi
}
fail_now() {
    echo "FAILED: $1"
    sed "s/^/korvalin: /" "$work/korvalin.log" 2>/dev/null
    sed "s/^/openbox: /" "$work/openbox.log" 2>/dev/null
    exit 1
}

start_xvfb() { # our own X server, on whatever display number is free
    # Without -noreset the server starts over when its last client leaves (a
    # program that ended, the window manager stopped), and a program started
    # then finds no display while it does; under load that takes long.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    within "$DEADLINE" test -s "$work/display"
    [ -s "$work/display" ] || fail_now "Xvfb did not start"
    export DISPLAY=":$(cat "$work/display")"
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

within() { # within SECONDS COMMAND...: tries COMMAND until it holds or SECONDS have passed
    local from=$SECONDS end=$((SECONDS + $1)) held=0
    until "${@:2}" >/dev/null; do
        ((SECONDS < end)) || { "${@:2}"; held=$?; break; }
        sleep 0.1
    done
    # A long wait is told, on standard error, which no caller takes as a result.
    ((SECONDS - from < 10)) || echo "note [$(elapsed) s]: waited $((SECONDS - from)) s for ${*:2}" >&2
    return $held
}
visible_window() { # visible_window TITLE-REGEX -> the id of the last one shown
    local id
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
    [ -n "$id" ] && echo "$id"
}
standing() { # standing ID: shown, and where it stands is where it stood a moment ago
    local before after
    before=$(xwininfo -id "$1" 2>/dev/null | grep -E 'IsViewable|Absolute|Width|Height') || return 1
    sleep 0.1
    after=$(xwininfo -id "$1" 2>/dev/null | grep -E 'IsViewable|Absolute|Width|Height')
    [ "$before" = "$after" ] && echo "$before" | grep -q IsViewable
}
wait_window() { # wait_window TITLE-REGEX [SECONDS] -> window id, once it is placed
    local id end=$((SECONDS + ${2:-$DEADLINE}))
    until id=$(visible_window "$1") && standing "$id"; do
        ((SECONDS < end)) || { echo "note [$(elapsed) s]: no window \"$1\" after ${2:-$DEADLINE} s" >&2; return 1; }
        sleep 0.05
    done
    echo "$id"
}
gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }
wait_gone() { # wait_gone ID [SECONDS]
    within "${2:-$DEADLINE}" gone "$1"
}
settled() { # settled ID: the window's pixels are what they were a moment ago
    import -window "$1" "$work/settled-a.png" 2>/dev/null || return 1
    sleep 0.2
    import -window "$1" "$work/settled-b.png" 2>/dev/null || return 1
    [ "$(compare -metric AE "$work/settled-a.png" "$work/settled-b.png" null: 2>&1)" = 0 ]
}
wait_settled() { # wait_settled ID: drawn, and nothing more to draw
    within "$DEADLINE" settled "$1"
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
answer() { # answer ID KEY...: the keys to a box; true once it is gone
    local from=$SECONDS
    keys "$@"
    wait_gone "$1" || { echo "window $1 still there $DEADLINE s after ${*:2}"; return 1; }
    ((SECONDS - from < 3)) || echo "note [$(elapsed) s]: window $1 went $((SECONDS - from)) s after ${*:2}"
}
