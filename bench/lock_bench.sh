#!/bin/sh
# The read-ahead's lock: "RECORD 1" of 100,000 small files, without and with
# CRC-32, at 6 and 15 threads, through korvalin-drive as built (the spinning
# lock) beside korvalin-drive-std-mutex (the library's mutex), alternating
# round by round. A ratio below 1 is the spinning lock's gain. The rows go to
# BUILD_DIR/bench-results/lock.rows.
# Usage: lock_bench.sh BUILD_DIR   (BENCH_ROUNDS, at least 11, default 11)
set -e
build=$(cd "$1" && pwd)
work="$build/bench-lock"
. "$(dirname "$0")/rounds.sh"
mkdir -p "$work" "$build/bench-results"
small=$(kept_tree small 100000)
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
rows="$build/bench-results/lock.rows"
: >"$rows"

# The settings and the script of one recording, with CRCs when $1 is 1.
prepare() {
    printf '[korvalin]\ncrcchange=%s\nstartdir=%s/\nrecursion=1\nfinishsound=0\n' "$1" "$small" \
        >"$XDG_CONFIG_HOME/quillent.ini"
    : >"$work/data.use" # so that every run is asked whether to overwrite it
    {
        echo "press 109"
        [ "$1" = 1 ] && echo "answer IDYES"
        echo "pick $work/data.use"
        echo "answer IDOK"
        echo "press 111"
    } >"$work/script"
}
run() { KORVALIN_THREADS=$threads "$build/timed" "$1" "$work/script"; }

# row CRC THREADS: alternating rounds, the spinning lock first in odd ones.
row() {
    crc=$1 threads=$2
    prepare "$crc"
    run "$build/korvalin-drive" >/dev/null
    run "$build/korvalin-drive-std-mutex" >/dev/null
    alternate lock_bench 'run "$build/korvalin-drive"' 'run "$build/korvalin-drive-std-mutex"'
    [ "$crc" = 1 ] && what="CRC-32" || what="no CRC"
    ratio_row "$threads threads, 100,000 files, $what: spinning lock" "std::mutex" "1.0"
}

printf '\nThe read-ahead lock, median of %s alternating rounds, warm cache, %s CPUs\n' \
    "$rounds" "$(nproc)"
for threads in 6 15; do
    row 0 "$threads"
    row 1 "$threads"
done
