#!/bin/sh
# Two builds of the program, the one before a change and the one after, on the
# main workloads of `make bench`, alternating round by round, as whole
# processes: "RECORD 1" of 100,000 small files without and with CRC-32, of
# 200 files of 5-15 MB with CRC-32, and "COMPARE to 1" of the small tree after
# 1 % of its files changed. A ratio near 1 says the change kept the speed.
# Usage: builds_bench.sh BUILD_DIR OLD_DRIVE NEW_DRIVE   (BUILD_DIR holds
# make_tree and timed; BENCH_ROUNDS, at least 11, default 11)
set -e
build=$(cd "$1" && pwd)
old=$2 new=$3
work="$build/bench-builds"
. "$(dirname "$0")/rounds.sh"
rm -rf "$work"
mkdir -p "$work/config" "$work/run"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work"
rows="$work/rows"
: >"$rows"
"$build/make_tree" "$work/small" 100000
"$build/make_tree" --large "$work/large" 200

settings() {
    printf '[korvalin]\ncrcchange=%s\nstartdir=%s/\nrecursion=1\nfinishsound=0\n' "$2" "$1" \
        >"$XDG_CONFIG_HOME/quillent.ini"
}
record_script() {
    : >"$work/data.use"
    {
        echo "press 109"
        [ "$1" = 1 ] && echo "answer IDYES"
        echo "pick $work/data.use"
        echo "answer IDOK"
        echo "press 111"
    } >"$work/script"
}
run() { "$build/timed" "$1" "$work/script"; }

# rounds WHAT: the script as it stands, through both builds in turn.
rounds() {
    run "$old" >/dev/null
    run "$new" >/dev/null
    alternate builds_bench 'run "$new"' 'run "$old"'
    ratio_row "$1: after" "before" "1.0"
}

printf '\nBefore and after, median of %s alternating rounds, warm cache, %s CPUs\n' \
    "$rounds" "$(nproc)"
settings "$work/small" 0
record_script 0
rounds "RECORD 1, 100,000 files, no CRC"
settings "$work/small" 1
record_script 1
rounds "RECORD 1, 100,000 files, CRC-32"
settings "$work/large" 1
record_script 1
rounds "RECORD 1, 200 files of 5-15 MB, CRC-32"

# The comparison: the small tree recorded, then every 100th file touched,
# appended to, deleted or joined by a new one, in turn.
settings "$work/small" 0
printf 'press 109\npick %s\npress 111\n' "$work/recorded.use" >"$work/script"
"$new" "$work/script" >/dev/null
change_one_percent "$work/small"
printf 'press 110\npick %s\npress 104\npress 111\n' "$work/recorded.use" >"$work/script"
rounds "COMPARE to 1, 100,000 files, 1 % changed"
