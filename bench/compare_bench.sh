#!/bin/sh
# The comparison benchmark. A generated tree of 100,000 small files is
# recorded (no CRC), then 1 % of its files change: a quarter touched, a
# quarter appended to, a quarter deleted, and as many added. "COMPARE to 1"
# runs through korvalin-drive as a whole process, all checks but CRC on, with
# the results dialog left by "Back", beside a peer on the same tree,
# alternating with it round by round:
#   find DIR -type f -printf '%p %T@ %s\n' > FILE
#   mtree -f SPEC -p DIR    (SPEC made with -k type,size,time before the change)
# and again against find with data files from which 10 % and 50 % of the
# entries were removed, so that those files are new. Each ratio is the median
# of the rounds' ratios (ours / peer). Last, the peak resident memory of a
# comparison against a data file of 1,000,000 entries, and the time of one
# whose million recorded files are all gone, beside a stat of each path. The rows go to
# BUILD_DIR/bench-results/compare.rows for the table that `make bench` prints.
# Usage: compare_bench.sh BUILD_DIR   (BENCH_ROUNDS, at least 11, default 11)
set -e
build=$(cd "$1" && pwd)
work="$build/bench-compare"
tree="$work/tree"
. "$(dirname "$0")/rounds.sh"
files=100000

if ! command -v mtree >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ]; then
        echo "Installing mtree (Debian's mtree-netbsd) for the benchmark's peer..."
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mtree-netbsd >/dev/null
    else
        echo "compare_bench.sh: needs mtree: sudo apt-get install mtree-netbsd" >&2
        exit 1
    fi
fi

export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work/temp"
rm -rf "$work"
mkdir -p "$work" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$TEMP" "$build/bench-results"
rows="$build/bench-results/compare.rows"
: >"$rows"
"$build/make_tree" "$tree" $files

printf '[korvalin]\nstartdir=%s/\nrecursion=1\nfinishsound=0\ncrcchange=0\n' "$tree" \
    >"$XDG_CONFIG_HOME/quillent.ini"
printf 'press 109\npick %s\npress 111\n' "$work/data.use" >"$work/record.script"
"$build/korvalin-drive" "$work/record.script" >/dev/null
mtree -c -k type,size,time -p "$tree" >"$work/tree.spec"

change_one_percent "$tree"

# Data files without 10 % and 50 % of their entries (the four header lines kept).
awk 'NR <= 4 || (NR - 4) % 10 != 0' "$work/data.use" >"$work/data-10.use"
awk 'NR <= 4 || (NR - 4) % 2 != 0' "$work/data.use" >"$work/data-50.use"

for d in data data-10 data-50; do
    printf 'press 110\npick %s\npress 104\npress 111\n' "$work/$d.use" >"$work/$d.script"
done

# One timed run of a whole process: "SECONDS PEAK_RSS_KIB STATUS".
ours() { "$build/timed" "$build/korvalin-drive" "$work/$1.script"; }
find_peer() { "$build/timed" -o "$work/find.out" find "$tree" -type f -printf '%p %T@ %s\n'; }
# mtree ends with status 2 when the tree differs from the spec, as it does here.
mtree_peer() { "$build/timed" mtree -f "$work/tree.spec" -p "$tree"; }

# One warm-up of each; the transcript tells how many lines the comparison lists.
"$build/korvalin-drive" "$work/data.script" >"$work/transcript"
listed=$(grep -c '^list DIALOG_3 101 add' "$work/transcript")
find_peer >/dev/null
mtree_seconds=$(mtree_peer | cut -d' ' -f1)
# mtree is slow where a directory holds many files; past two seconds a run,
# five rounds of it are enough.
mtree_rounds=$rounds
[ "$(echo "$mtree_seconds" | awk '{ print ($1 > 2) }')" = 0 ] || mtree_rounds=5

# pair WHAT DATA PEER_WHAT PEER GOAL ROUNDS: alternating rounds, ours first in
# odd rounds and the peer first in even ones.
pair() {
    what=$1 data=$2 peer_what=$3 peer=$4 goal=$5 n=$6
    : >"$work/times"
    i=0
    while [ $i -lt "$n" ]; do
        if [ $((i % 2)) = 0 ]; then
            a=$(ours "$data") b=$($peer)
        else
            b=$($peer) a=$(ours "$data")
        fi
        [ "${a##* }" = 0 ] || { echo "compare_bench: a comparison failed: $a" >&2; exit 1; }
        [ "$peer" = mtree_peer ] || [ "${b##* }" = 0 ] ||
            { echo "compare_bench: the peer failed: $b" >&2; exit 1; }
        echo "${a%% *} ${b%% *}" >>"$work/times"
        i=$((i + 1))
    done
    ratio_row "$what" "$peer_what" "$goal"
}

printf '\nComparing %s files after a 1 %% change (%s lines listed), median of %s alternating rounds, warm cache\n' \
    "$files" "$listed" "$rounds"
pair "COMPARE to 1, 100,000 files, 1 % changed" data "find -printf" find_peer 0.45 "$rounds"
pair "COMPARE to 1, the same, 10 % of entries missing" data-10 "find -printf" find_peer 0.45 "$rounds"
pair "COMPARE to 1, the same, 50 % of entries missing" data-50 "find -printf" find_peer 0.45 "$rounds"
[ "$mtree_rounds" = "$rounds" ] && label="COMPARE to 1, 100,000 files, 1 % changed" ||
    label="COMPARE to 1, 1 % changed ($mtree_rounds rounds)"
pair "$label" data "mtree -f" mtree_peer 1.0 "$mtree_rounds"

# With CRC: 200 files of 5 to 15 MB (2 GiB, cached), recorded with CRC-32 and
# compared unchanged, beside the machine's parallel read floor.
large="$work/large"
"$build/make_tree" --large "$large" 200
printf '[korvalin]\nstartdir=%s/\nrecursion=1\nfinishsound=0\ncrcchange=1\n' "$large" \
    >"$XDG_CONFIG_HOME/quillent.ini"
printf 'press 109\nanswer IDYES\npick %s\npress 111\n' "$work/large.use" >"$work/record.script"
"$build/korvalin-drive" "$work/record.script" >/dev/null
printf 'press 110\npick %s\nanswer IDOK\npress 111\n' "$work/large.use" >"$work/large.script"
floor_peer() {
    "$build/timed" sh -c 'find "$1" -type f -print0 | xargs -0 -P"$2" -n4 cat >/dev/null' sh \
        "$large" "$(nproc)"
}
ours large >/dev/null
pair "COMPARE to 1, 200 files of 5-15 MB, CRC-32" large "find | xargs -P cat" floor_peer 2.0 \
    "$rounds"
rm -rf "$large"

# Through a FUSE passthrough (bindfs, its default threads): the tree recorded
# on the mount, then compared there, beside find -printf on the same mount.
fuse="$work/fuse"
if [ -w /dev/fuse ] && command -v bindfs >/dev/null && command -v fusermount3 >/dev/null &&
    mkdir -p "$fuse" && bindfs "$tree" "$fuse" 2>/dev/null; then
    trap 'fusermount3 -u "$fuse" 2>/dev/null' EXIT
    printf '[korvalin]\nstartdir=%s/\nrecursion=1\nfinishsound=0\ncrcchange=0\n' "$fuse" \
        >"$XDG_CONFIG_HOME/quillent.ini"
    printf 'press 109\npick %s\npress 111\n' "$work/fuse.use" >"$work/record.script"
    "$build/korvalin-drive" "$work/record.script" >/dev/null
    printf 'press 110\npick %s\nanswer IDOK\npress 111\n' "$work/fuse.use" >"$work/fuse.script"
    fuse_find() { "$build/timed" -o "$work/find.out" find "$fuse" -type f -printf '%p %T@ %s\n'; }
    ours fuse >/dev/null
    pair "FUSE (bindfs): COMPARE to 1, 100,000 files, unchanged" fuse "find -printf" fuse_find \
        0.15 "$rounds"
    fusermount3 -u "$fuse"
    trap - EXIT
else
    echo "  FUSE row skipped: /dev/fuse cannot be used here (or bindfs/fuse3 are missing)"
fi

# Peak memory: 1,000,000 entries under a start directory
# that holds one file, recorded nowhere. Every check is off, so the walk's
# one lookup builds the index and nothing is listed. The baseline is the
# same comparison against a data file without entries.
big="$work/big.use"
mkdir -p "$work/held"
: >"$work/held/unrecorded"
awk -v dir="$work/held/" 'BEGIN {
    printf "ORVIK_TELMAR\r\nMonday 01/01/2024  00:00'"'"'00\"\r\n0 1\r\n%s\r\n", dir
    for (i = 0; i < 1000000; i++)
        printf "%sdir%d/dir%d/file-%08d.dat 12345 23456 %d\r\n", dir, i % 9, i % 7, i, i % 8193
}' >"$big"
head -n 4 "$big" >"$work/empty.use"
printf '[korvalin]\nstartdir=/\nfinishsound=0\nnewfiles=0\ndeletedfiles=0\ntimechange=0\ndatechange=0\nsizechange=0\ncrcchange=0\n' \
    >"$XDG_CONFIG_HOME/quillent.ini"
peak() {
    printf 'press 110\npick %s\nanswer IDOK\npress 111\n' "$1" >"$work/peak.script"
    set -- $("$build/timed" "$build/korvalin-drive" "$work/peak.script")
    echo "$2"
}
base_kb=$(peak "$work/empty.use")
big_kb=$(peak "$big")
path_bytes=$(awk 'NR > 4 { n += length($1) } END { print n }' "$big")
beside=$(echo "$big_kb $base_kb $path_bytes" | awk '{ printf "%.0f", (($1 - $2) * 1024 - $3) / 1000000 }')
printf '\nPeak resident memory, 1,000,000-entry data file (%s MB, %s MB of paths)\n' \
    "$(($(stat -c %s "$big") / 1000000))" "$((path_bytes / 1000000))"
printf '  %d KiB, %d KiB above an empty data file: %.0f bytes per entry, %s beside the paths\n' \
    "$big_kb" "$((big_kb - base_kb))" "$(echo "($big_kb - $base_kb) * 1024 / 1000000" | bc -l)" \
    "$beside"
printf '%s\t%s KiB\t%s\t%s KiB\t%s\t%s\n' "COMPARE to 1 memory, B/entry beside the paths (1M)" \
    "$((big_kb - base_kb))" "paths held" "$((path_bytes / 1024))" "$beside" 100 >>"$rows"

# A million recorded files that are all gone, their directories with them,
# with only "Deleted" checked: the entries in the walk's order, a directory's
# files together, under an empty start directory. The peer tests each path
# with one stat, as a plain look by whole path would.
gone="$work/emptied/"
mkdir -p "$gone"
awk -v dir="$gone" 'BEGIN {
    printf "ORVIK_TELMAR\r\nMonday 01/01/2024  00:00'"'"'00\"\r\n0 1\r\n%s\r\n", dir
    for (i = 0; i < 1000000; i++) {
        d = int(i / 15873)
        printf "%sdir%d/dir%d/file-%08d.dat 12345 23456 %d\r\n", dir, int(d / 7), d % 7, i, i % 8193
    }
}' >"$work/gone.use"
printf '[korvalin]\nstartdir=%s\nrecursion=1\nfinishsound=0\nnewfiles=0\ndeletedfiles=1\ntimechange=0\ndatechange=0\nsizechange=0\ncrcchange=0\n' \
    "$gone" >"$XDG_CONFIG_HOME/quillent.ini"
printf 'press 110\npick %s\npress 104\npress 111\n' "$work/gone.use" >"$work/gone.script"
stat_peer() {
    "$build/timed" -o "$work/stat.out" perl -ne 'my ($p) = split / /; print "$p\n" if $. > 4 && !-f $p' \
        "$work/gone.use"
}
"$build/korvalin-drive" "$work/gone.script" >"$work/transcript"
gone_listed=$(grep -c '^list DIALOG_3 101 add' "$work/transcript")
[ "$gone_listed" = 1000000 ] ||
    { echo "compare_bench: $gone_listed of 1,000,000 gone files listed" >&2; exit 1; }
printf '\nComparing 1,000,000 recorded files that are all gone, "Deleted" alone, median of 5 alternating rounds\n'
pair "COMPARE to 1, 1,000,000 files all gone" gone "perl stat each path" stat_peer 1.0 5
