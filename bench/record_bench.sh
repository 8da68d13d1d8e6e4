#!/bin/sh
# The recording benchmark: "RECORD 1" through korvalin-drive on a generated
# tree of 100,000 small files, without and with CRC-32, beside its peers:
# find -printf, and one process that walks the tree computing zlib's crc32().
# Usage: record_bench.sh BUILD_DIR
set -e
build=$(cd "$1" && pwd)
work="$build/bench-record"
tree="$work/tree"
runs=5
mkdir -p "$work"
[ -d "$tree" ] || "$build/make_tree" "$tree" 100000
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"

# The best of several runs of a command, in seconds.
best() {
    best_time=""
    i=0
    while [ $i -lt $runs ]; do
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc -l)" = 1 ]; then best_time=$t; fi
        i=$((i + 1))
    done
    echo "$best_time"
}

record() {
    rm -f "$work/data.use"
    printf '[korvalin]\ncrcchange=%s\nstartdir=%s/\nrecursion=1\nfinishsound=0\n' "$1" "$tree" \
        >"$XDG_CONFIG_HOME/quillent.ini"
    if [ "$1" = 1 ]; then answer="answer IDYES"; else answer=""; fi
    printf '%s\n%s\npick %s\npress 111\n' "press 109" "$answer" "$work/data.use" | grep -v '^$' \
        >"$work/script"
    "$build/korvalin-drive" "$work/script"
}
find_peer() { find "$tree" -type f -printf '%p %T@ %s\n' >"$work/find.out"; }
zlib_peer() { "$build/walk_zlib" "$tree/" "$work/zlib.out"; }

find_peer; record 0 >/dev/null # warm the cache
ours_plain=$(best record 0)
peer_find=$(best find_peer)
ours_crc=$(best record 1)
peer_zlib=$(best zlib_peer)
lines=$(($(wc -l <"$work/data.use") - 4))

printf '\nRecording %s files (best of %s runs, warm cache)\n' "$lines" "$runs"
printf '  %-34s %8.3f s   %-28s %8.3f s   ratio %.2f\n' \
    "korvalin RECORD 1, no CRC" "$ours_plain" "find -printf" "$peer_find" \
    "$(echo "$ours_plain / $peer_find" | bc -l)"
printf '  %-34s %8.3f s   %-28s %8.3f s   ratio %.2f\n' \
    "korvalin RECORD 1, with CRC-32" "$ours_crc" "walk + zlib crc32()" "$peer_zlib" \
    "$(echo "$ours_crc / $peer_zlib" | bc -l)"
