#!/bin/sh
# "RECORD 1" without CRCs of one directory of 1,000,000 small files (as a mail
# or cache folder holds) and of /usr, through korvalin-drive at the default
# thread count, beside the same on the program thread alone
# (KORVALIN_THREADS=1) and beside find -printf, alternating round by round.
# The rows go to BUILD_DIR/bench-results/large_directory.rows.
# Usage: large_directory_bench.sh BUILD_DIR   (BENCH_ROUNDS, at least 11, default 11)
set -e
build=$(cd "$1" && pwd)
work="$build/bench-large-directory"
. "$(dirname "$0")/rounds.sh"
mkdir -p "$work" "$build/bench-results"
flat=$(kept_tree flat 1000000 --flat)
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
rows="$build/bench-results/large_directory.rows"
: >"$rows"

# One recording of tree $1, from the same settings each time.
ours() {
    printf '[korvalin]\ncrcchange=0\nstartdir=%s/\nrecursion=1\nfinishsound=0\n' "$1" \
        >"$XDG_CONFIG_HOME/quillent.ini"
    : >"$work/data.use"
    printf 'press 109\npick %s\nanswer IDOK\npress 111\n' "$work/data.use" >"$work/script"
    "$build/timed" "$build/korvalin-drive" "$work/script"
}
alone() { KORVALIN_THREADS=1 ours "$1"; }
find_peer() { "$build/timed" -o "$work/peer.out" find "$1" -printf '%p %T@ %s\n'; }

printf '\nOne large directory, median of %s alternating rounds, warm cache, %s CPUs, load %s\n' \
    "$rounds" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
for tree in "$flat" /usr; do
    [ "$tree" = "$flat" ] && what="RECORD 1, 1,000,000 files in one directory" || what="RECORD 1, /usr"
    ours "$tree" >/dev/null
    alternate large_directory_bench 'ours "$tree"' 'alone "$tree"'
    ratio_row "$what" "the program thread alone" "0.33"
    alternate large_directory_bench 'ours "$tree"' 'find_peer "$tree"'
    ratio_row "$what" "find -printf" "-"
done
printf '  load afterwards: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
