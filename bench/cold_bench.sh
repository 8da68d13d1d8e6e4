#!/bin/sh
# A cold disk: "korvalin-cli record --crc" of DIR (/usr unless told) with the
# page cache dropped before each run, beside the disk's own floor over the
# same files: fio reading the directory (--opendir, one job: psync, and
# io_uring at depths 1, 4, 16 and 64; fio takes no list of many files, so its
# jobs cannot share them out) and xargs -P cat at 1, 4 and the CPU count. Alternating, the contenders in a
# turned order each round, median of BENCH_COLD_ROUNDS (5); the last row sets
# ours against the best of the floor. Root only (drop_caches); not in CI.
# Usage: cold_bench.sh BUILD_DIR [DIR]
set -e
[ "$(id -u)" = 0 ] || { echo "cold_bench.sh: must run as root (it drops the page cache)" >&2; exit 2; }
build=$(cd "$1" && pwd)
dir=${2:-/usr}
rounds=${BENCH_COLD_ROUNDS:-5}
work="$build/bench-cold"
rm -rf "$work"
mkdir -p "$work" "$build/bench-results"
rows="$build/bench-results/cold.rows"
: >"$rows"
find "$dir" -xdev -type f -size +0 -print0 >"$work/files"
count=$(tr -cd '\0' <"$work/files" | wc -c)
bytes=$(xargs -0 stat -c %s <"$work/files" | awk '{ s += $1 } END { print s }')

cold() { sync; echo 3 >/proc/sys/vm/drop_caches; }
run_ours() { "$build/timed" "$build/korvalin-cli" record --crc --force "$dir" "$work/data.use" | cut -d' ' -f1; }
run_fio() { # ENGINE DEPTH
    "$build/timed" -o "$work/fio.out" fio --name=cold --opendir="$dir" --rw=read --bs=1m \
        --ioengine="$1" --iodepth="$2" --thread --output-format=terse | cut -d' ' -f1
}
run_cat() {
    "$build/timed" sh -c 'xargs -0 -P"$1" -n16 cat <"$2" >/dev/null' sh "$1" "$work/files" | cut -d' ' -f1
}
contenders="ours fio:psync-1 fio:io_uring-1 fio:io_uring-4 fio:io_uring-16 fio:io_uring-64 cat:1 cat:4 cat:$(nproc)"
round=0
while [ $round -lt "$rounds" ]; do
    # Each round starts one further along the list, so no contender always
    # follows the same one.
    order=$(echo "$contenders" | awk -v r="$round" '{ for (i = 0; i < NF; ++i) printf "%s ", $(((i + r) % NF) + 1) }')
    for c in $order; do
        cold
        case $c in
        ours) t=$(run_ours) ;;
        fio:*) engine=${c#fio:} t=$(run_fio "${engine%-*}" "${engine##*-}") ;;
        cat:*) t=$(run_cat "${c#cat:}") ;;
        esac
        echo "$c $t" >>"$work/times"
    done
    round=$((round + 1))
done
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '\nA cold disk: %s files, %s bytes under %s, median of %s rounds, %s CPUs, load %s\n' \
    "$count" "$bytes" "$dir" "$rounds" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
best=
for c in $contenders; do
    m=$(awk -v c="$c" '$1 == c { print $2 }' "$work/times" | median)
    printf '  %-22s %8.3f s\n' "$c" "$m"
    [ "$c" = ours ] && ours=$m && continue
    if [ -z "$best" ] || awk -v a="$m" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$m best_what=$c; fi
done
ratio=$(awk -v a="$ours" -v b="$best" 'BEGIN { print a / b }')
printf '%s\t%.3f s\t%s\t%.3f s\t%.3f\t%s\n' "RECORD --crc, cold, $dir" "$ours" "$best_what" "$best" "$ratio" "1.05" >>"$rows"
printf '  ours against the best (%s): ratio %.3f (goal 1.05)\n' "$best_what" "$ratio"
