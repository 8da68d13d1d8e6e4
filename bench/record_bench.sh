#!/bin/sh
# The recording benchmark: "RECORD 1" through korvalin-drive, a whole process,
# beside a peer that does the same work, alternating with it round by round:
#   100,000 small files without CRC      against find -printf and fdfind -u -t f
#                                        (which lists paths only, no stat);
#   100,000 small files with CRC-32      against walk_isal (read() + ISA-L) and
#                                        the sequential path (KORVALIN_THREADS=1);
#   200 files of 5 to 15 MB with CRC-32  against walk_isal, the machine's parallel
#                                        read floor (find | xargs -P cat) and
#                                        hashdeep -c md5 -j$(nproc);
#   on 2 CPUs (taskset -c 0,1)           against the sequential path there;
#   through a FUSE passthrough (bindfs)  against find -printf and fdfind on the
#                                        same mount, when /dev/fuse can be used.
# Each line of the result is the median of the rounds' ratios (ours / peer)
# beside its goal; the rows go to BUILD_DIR/bench-results/record.rows for the
# table that `make bench` prints at its end.
# Usage: record_bench.sh BUILD_DIR   (BENCH_ROUNDS, at least 11, default 11)
set -e
build=$(cd "$1" && pwd)
work="$build/bench-record"
. "$(dirname "$0")/rounds.sh"
mkdir -p "$work" "$build/bench-results"
small=$(kept_tree small 100000)
large=$(kept_tree large 200 --large)
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
rows="$build/bench-results/record.rows"
: >"$rows"

# The settings of recordings of tree $1, with CRCs when $2 is 1. They are
# written once for all rounds: the program completes them at the first exit,
# and from then on finds nothing to save, as for a user who records again.
settings() {
    printf '[korvalin]\ncrcchange=%s\nstartdir=%s/\nrecursion=1\nfinishsound=0\n' "$2" "$1" \
        >"$XDG_CONFIG_HOME/quillent.ini"
}
# The script of one recording, with CRCs when $1 is 1, over the data file.
script() {
    {
        echo "press 109"
        [ "$1" = 1 ] && echo "answer IDYES"
        echo "pick $work/data.use"
        [ -e "$work/data.use" ] && echo "answer IDOK"
        echo "press 111"
    } >"$work/script"
}

# One timed run of a whole process: "SECONDS PEAK_RSS_KIB STATUS". $cpus,
# when set, is the taskset CPU list every run is bound to.
cpus=
on_cpus() { if [ -n "$cpus" ]; then taskset -c "$cpus" "$@"; else "$@"; fi; }
ours() { on_cpus "$build/timed" "$build/korvalin-drive" "$work/script"; }
sequential() { KORVALIN_THREADS=1 on_cpus "$build/timed" "$build/korvalin-drive" "$work/script"; }
find_peer() { on_cpus "$build/timed" -o "$work/peer.out" find "$1" -type f -printf '%p %T@ %s\n'; }
fd_peer() { on_cpus "$build/timed" -o "$work/peer.out" fdfind -u -t f . "$1"; }
isal_peer() { on_cpus "$build/timed" "$build/walk_isal" "$1/" "$work/peer.out"; }
floor_peer() {
    on_cpus "$build/timed" sh -c 'find "$1" -type f -print0 | xargs -0 -P"$2" -n4 cat >/dev/null' \
        sh "$1" "$(nproc)"
}
hashdeep_peer() { on_cpus "$build/timed" -o "$work/peer.out" hashdeep -c md5 -j"$(nproc)" -r "$1"; }

# compare WHAT PEER_WHAT GOAL TREE CRC PEER: alternating rounds, ours first in
# odd rounds and the peer first in even ones; the peer is run on TREE.
compare() {
    what=$1 peer_what=$2 goal=$3 tree=$4 crc=$5 peer=$6
    settings "$tree" "$crc"
    rm -f "$work/data.use"
    script "$crc"
    ours >/dev/null # warm the cache for both
    script "$crc"
    $peer "$tree" >/dev/null
    alternate record_bench ours '$peer "$tree"'
    lines=$(($(wc -l <"$work/data.use") - 4))
    files=$(find "$tree" -type f | wc -l)
    [ "$lines" = "$files" ] || { echo "record_bench: $lines entries for $files files" >&2; exit 1; }
    ratio_row "$what" "$peer_what" "$goal"
}

printf '\nRecording through korvalin-drive, median of %s alternating rounds, warm cache, %s CPUs\n' \
    "$rounds" "$(nproc)"
compare "RECORD 1, 100,000 files, no CRC" "find -printf" "0.40" "$small" 0 find_peer
compare "RECORD 1, 100,000 files, no CRC" "fdfind -u -t f" "1.0" "$small" 0 fd_peer
compare "RECORD 1, 100,000 files, CRC-32" "read() + ISA-L, 64 KiB" "-" "$small" 1 isal_peer
compare "RECORD 1, 100,000 files, CRC-32" "the sequential path" "0.5" "$small" 1 sequential
compare "RECORD 1, 200 files of 5-15 MB, CRC-32" "read() + ISA-L, 64 KiB" "-" "$large" 1 isal_peer
compare "RECORD 1, 200 files of 5-15 MB, CRC-32" "find | xargs -P cat" "2.0" "$large" 1 floor_peer
compare "RECORD 1, 200 files of 5-15 MB, CRC-32" "hashdeep -c md5 -j$(nproc)" "0.35" "$large" 1 \
    hashdeep_peer

# A small machine: both bound to two CPUs; threads must not make it slower.
cpus=0,1
compare "2 CPUs: RECORD 1, 100,000 files, no CRC" "the sequential path" "1.03" "$small" 0 sequential
compare "2 CPUs: RECORD 1, 100,000 files, CRC-32" "the sequential path" "1.03" "$small" 1 sequential
compare "2 CPUs: RECORD 1, 200 files of 5-15 MB, CRC" "the sequential path" "1.03" "$large" 1 \
    sequential
cpus=

# Through a FUSE passthrough of the small tree, mounted by bindfs with its
# default threads; each lookup is a round trip to the bindfs process.
fuse="$work/fuse"
if [ -w /dev/fuse ] && command -v bindfs >/dev/null && command -v fusermount3 >/dev/null &&
    mkdir -p "$fuse" && bindfs "$small" "$fuse" 2>/dev/null; then
    trap 'fusermount3 -u "$fuse" 2>/dev/null' EXIT
    compare "FUSE (bindfs): RECORD 1, 100,000 files, no CRC" "find -printf" "0.15" "$fuse" 0 \
        find_peer
    compare "FUSE (bindfs): RECORD 1, 100,000 files, no CRC" "fdfind -u -t f" "3.0" "$fuse" 0 \
        fd_peer
    fusermount3 -u "$fuse"
    trap - EXIT
else
    echo "  FUSE rows skipped: /dev/fuse cannot be used here (or bindfs/fuse3 are missing)"
fi
