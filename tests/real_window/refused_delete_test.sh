#!/bin/bash
# The delete of a listed file while another user swaps a folder of its path
# for a link, in the real window. The user (the one running this) records a
# tree with a folder everyone may write to; another user (nobody, when this
# runs as root) keeps a folder of their own in it and adds a file, which the
# comparison lists as new. While the user reads "Delete this file?", the
# other user swaps their folder for a link to a folder of the user's that the
# user never chose. Yes must refuse, with a message naming the path and the
# reason, and leave every file where it was.
#
#   refused_delete_test.sh KORVALIN_EXE KORVALIN_DRIVE_EXE SHOT_DIR
#
# Exit status 0 on success, 1 on a failed check, 77 when a tool is missing.
set -u
exe=$1
drive=$2
shots=$3
for tool in Xvfb openbox xdotool xwininfo import; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps)"; exit 77; }
done
other=()
if [ "$(id -u)" -eq 0 ]; then
    other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

work=$(mktemp -d /tmp/korvalin-refused-delete-XXXXXX)
chmod 755 "$work"
mkdir -p "$shots" "$work/config" "$work/run" "$work/temp" "$work/home" "$work/tree/shared" "$work/secret"
chmod 700 "$work/run" "$work/secret"
chmod 777 "$work/tree/shared"
. "$(dirname "$0")/x_session.sh"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work/temp" TZ=UTC
printf '[korvalin]\r\nstartdir=%s/tree/\r\nfinishsound=0\r\ncrcchange=0\r\nnewfiles=1\r\n' "$work" \
    >"$work/config/quillent.ini"
data="$work/1storage.use"
printf "the user's own\n" >"$work/secret/victim"

# The other user's folder, recorded empty; then their new file.
"${other[@]}" mkdir "$work/tree/shared/theirs"
printf 'press 109\npick %s\npress 111\n' "$data" | "$drive" - >"$work/record.log" 2>&1 ||
    fail_now "the recording failed: $(cat "$work/record.log")"
"${other[@]}" sh -c "printf 'new\n' >'$work/tree/shared/theirs/victim'"

start_xvfb

ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$exe" >"$work/korvalin.log" 2>&1 &
app_pid=$!
within "$DEADLINE" visible_window '^Korvalin$'
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
managing() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q 'window id'; }
within "$DEADLINE" managing
main=$(wait_window "^Korvalin$") || fail_now "the main window did not appear"

# COMPARE to 1: the other user's file is new.
click "$main" 184 61 105 54
picker=$(wait_window '^Enter file containing recorded info$') || fail_now "the compare picker did not open"
wait_settled "$picker"
keys "$picker" ctrl+a
xdotool type --delay 5 "$data"
answer "$picker" Return || fail_now "the compare picker did not take Enter"
results=$(wait_window '^Korvalin Results$') || fail_now "the results dialog did not open"
wait_settled "$results"
click "$results" 7 22 267 10
double_click "$results" 7 22 267 10
confirm=$(wait_window '^Delete this file\?$') || fail_now "the double click asked nothing"
wait_settled "$confirm"
shot "$confirm" delete_question

# While the question is open: the other user's folder becomes a link to the
# user's folder, which holds a file of the same name.
"${other[@]}" mv "$work/tree/shared/theirs" "$work/tree/shared/moved"
"${other[@]}" ln -s "$work/secret" "$work/tree/shared/theirs"
answer "$confirm" y # Yes; Enter is No
refusal=$(wait_window '^WARNING:$')
check "Yes is refused with a message" test -n "$refusal"
if [ -n "$refusal" ]; then
    wait_settled "$refusal"
    shot "$refusal" delete_refused
    answer "$refusal" Return
    wait_settled "$results"
    shot "$results" results_dialog_after_refusal
fi
check "the user's file behind the link is still there" test -e "$work/secret/victim"
check "the listed file is still there" test -e "$work/tree/shared/moved/victim"

click "$results" 223 3 52 14
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
within "$DEADLINE" ended
if ! ended; then
    echo "FAILED: the program still runs after Exit program"; failures=$((failures + 1))
else
    wait "$app_pid"; status=$?; app_pid=
    check "the program ended with status 0" test "$status" -eq 0
fi

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; sed 's/^/korvalin: /' "$work/korvalin.log"; exit 1; }
echo "all checks passed"
