#!/bin/sh
# The comparison benchmark. A generated tree of 100,000 small files is
# recorded (no CRC), then 1 % of its files change: a quarter touched, a
# quarter appended to, a quarter deleted, and as many added. "COMPARE to 1"
# runs through korvalin-drive, all checks but CRC on, with the results dialog
# left by "Back", beside its peers on the same tree:
#   find DIR -type f -printf '%p %T@ %s\n' > FILE
#   mtree -f SPEC -p DIR    (SPEC made with -k type,size,time before the change)
# and again with data files from which 10 % and 50 % of the entries were
# removed, so that those files are new. The three commands alternate within
# each round; the median of the rounds is shown. Last, the peak resident
# memory of a comparison against a data file of 1,000,000 entries.
# Usage: compare_bench.sh BUILD_DIR
set -e
build=$(cd "$1" && pwd)
work="$build/bench-compare"
tree="$work/tree"
runs=5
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
mkdir -p "$work" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$TEMP"
"$build/make_tree" "$tree" $files

settings() {
    printf '[korvalin]\nstartdir=%s/\nrecursion=1\nfinishsound=0\ncrcchange=0\n' "$tree" \
        >"$XDG_CONFIG_HOME/quillent.ini"
}
settings
printf 'press 109\npick %s\npress 111\n' "$work/data.use" >"$work/record.script"
"$build/korvalin-drive" "$work/record.script" >/dev/null
mtree -c -k type,size,time -p "$tree" >"$work/tree.spec"

# The change: every 100th file in sorted order, in turn touched, appended
# to, deleted; as many new files beside them.
find "$tree" -type f | sort | awk 'NR % 100 == 0' >"$work/chosen"
i=0
while read -r f; do
    case $((i % 4)) in
    0) touch -d '2030-01-01 12:00:00' "$f" ;;
    1) printf 'appended' >>"$f" ;;
    2) rm "$f" ;;
    3) printf 'new' >"$f.new" ;;
    esac
    i=$((i + 1))
done <"$work/chosen"

# Data files without 10 % and 50 % of their entries (the four header lines kept).
awk 'NR <= 4 || (NR - 4) % 10 != 0' "$work/data.use" >"$work/data-10.use"
awk 'NR <= 4 || (NR - 4) % 2 != 0' "$work/data.use" >"$work/data-50.use"

for d in data data-10 data-50; do
    printf 'press 110\npick %s\npress 104\npress 111\n' "$work/$d.use" >"$work/$d.script"
done

seconds() {
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ours() { "$build/korvalin-drive" "$work/$1.script"; }
find_peer() { find "$tree" -type f -printf '%p %T@ %s\n' >"$work/find.out"; }
mtree_peer() { mtree -f "$work/tree.spec" -p "$tree"; }

# One warm-up of each, then the rounds.
ours data >"$work/transcript"
find_peer
mtree_peer >/dev/null 2>&1 || true
listed=$(grep -c '^list DIALOG_3 101 add' "$work/transcript")
: >"$work/times"
round=0
while [ $round -lt $runs ]; do
    for d in data data-10 data-50; do
        echo "$d $(seconds ours $d)" >>"$work/times"
    done
    echo "find $(seconds find_peer)" >>"$work/times"
    echo "mtree $(seconds mtree_peer)" >>"$work/times"
    round=$((round + 1))
done
of() { awk -v k="$1" '$1 == k { print $2 }' "$work/times" | median; }
t1=$(of data)
t10=$(of data-10)
t50=$(of data-50)
tf=$(of find)
tm=$(of mtree)

printf '\nComparing %s files after a 1 %% change (%s lines listed; median of %s rounds, warm cache)\n' \
    "$files" "$listed" "$runs"
printf '  %-44s %7.3f s   / find %5.2f   / mtree %5.2f\n' "korvalin COMPARE to 1, full data file" \
    "$t1" "$(echo "$t1 / $tf" | bc -l)" "$(echo "$t1 / $tm" | bc -l)"
printf '  %-44s %7.3f s   / find %5.2f\n' "korvalin, 10 % of the entries missing" "$t10" \
    "$(echo "$t10 / $tf" | bc -l)"
printf '  %-44s %7.3f s   / find %5.2f\n' "korvalin, 50 % of the entries missing" "$t50" \
    "$(echo "$t50 / $tf" | bc -l)"
printf '  %-44s %7.3f s\n' "find -printf" "$tf"
printf '  %-44s %7.3f s\n' "mtree -f" "$tm"

# Peak memory: 1,000,000 entries of 46-byte paths under a start directory
# that does not exist, so that nothing but the data file is read. The
# baseline is the same comparison against a data file without entries.
big="$work/big.use"
awk -v dir="$work/absent/" 'BEGIN {
    printf "ORVIK_TELMAR\r\nMonday 01/01/2024  00:00'"'"'00\"\r\n0 1\r\n%s\r\n", dir
    for (i = 0; i < 1000000; i++)
        printf "%sdir%d/dir%d/file-%08d.dat 12345 23456 %d\r\n", dir, i % 9, i % 7, i, i % 8193
}' >"$big"
head -n 4 "$big" >"$work/empty.use"
printf '[korvalin]\nstartdir=/\nfinishsound=0\ncrcchange=0\ndeletedfiles=0\n' \
    >"$XDG_CONFIG_HOME/quillent.ini"
peak() {
    printf 'press 110\npick %s\nanswer IDOK\nanswer IDOK\npress 111\n' "$1" >"$work/peak.script"
    /usr/bin/time -f %M "$build/korvalin-drive" "$work/peak.script" 2>&1 >/dev/null | tail -n 1
}
base_kb=$(peak "$work/empty.use")
big_kb=$(peak "$big")
path_bytes=$(awk 'NR > 4 { n += length($1) } END { print n }' "$big")
printf '\nPeak resident memory, 1,000,000-entry data file (%s MB, %s MB of paths)\n' \
    "$(($(stat -c %s "$big") / 1000000))" "$((path_bytes / 1000000))"
printf '  %d KiB, %d KiB above an empty data file: %.0f bytes per entry, %.0f beside the paths\n' \
    "$big_kb" "$((big_kb - base_kb))" "$(echo "($big_kb - $base_kb) * 1024 / 1000000" | bc -l)" \
    "$(echo "(($big_kb - $base_kb) * 1024 - $path_bytes) / 1000000" | bc -l)"
