#!/bin/sh
# The comparison's memory and time at one and ten million entries, through
# korvalin-cli compare as a whole process, warm cache, default threads:
# - all gone: a crafted data file whose files, folders and all, are not
#   there (no tree), compared with --deleted. The stage (the index, the walk
#   and the deleted-files pass) ends where the results list begins; its peak
#   is the process's VmHWM at that moment, taken under gdb at the entry of the
#   results dialog. The whole process's peak, the results list with it, is
#   shown beside it.
# - all there: a tree of hard links to 300 files (bench/link_tree), recorded
#   without CRC, then compared unchanged with the default checks; nothing is
#   listed, so the whole process is the stage.
# Each peak is set against the goal: the data file's size + 32 B an entry +
# 32 MiB. The time per entry at the largest size is set against that at the
# smallest (goal 1.1), the median of 3 runs each: for all gone that of the
# whole process, which lists every file, and that of the stage alone; for
# all there beside the same walk without the index (recording the tree, and
# find -printf), what the file system's own growth costs. Every row is written with
# the load average when it was measured. The trees are removed at the end.
# Usage: index_memory.sh BUILD_DIR [SIZES]   (default "1000000 10000000")
set -e
build=$(cd "$1" && pwd)
sizes=${2:-1000000 10000000}
work="$build/bench-index"
cli="$build/korvalin-cli"
rows="$build/bench-results/index.rows"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work/temp"
rm -rf "$work"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$TEMP" "$work/emptied" "$build/bench-results"
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$work"' EXIT
: >"$rows"

load() { cut -d' ' -f1-3 /proc/loadavg; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# goal_kib DATA ENTRIES
goal_kib() { awk -v b="$(stat -c %s "$1")" -v n="$2" 'BEGIN { printf "%d", (b + 32 * n + 32 * 1048576) / 1024 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# stage DATA: "VMHWM_KIB SECONDS" when the results dialog is entered, the
# seconds those of gdb's whole run (less a run on a file of one entry, gdb's
# own part, for the row); nothing when it is never entered or gdb is missing.
stage() {
    command -v gdb >/dev/null || return 0
    r=$("$build/timed" -o "$work/gdb.out" gdb -q -batch -ex 'set breakpoint pending on' \
        -ex 'break results_dialog_proc' -ex run \
        -ex 'python print(open("/proc/%d/status" % gdb.selected_inferior().pid).read())' \
        -ex kill --args "$cli" compare --deleted "$1")
    kib=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "$work/gdb.out")
    [ -z "$kib" ] || echo "$kib ${r%% *}"
}

# runs N COMMAND...: N timed runs; "MEDIAN_SECONDS MOST_PEAK_KIB". The status
# must be 0 or 1 (nothing changed, something did).
runs() {
    n=$1
    shift
    : >"$work/runs"
    i=0
    while [ $i -lt "$n" ]; do
        r=$("$build/timed" "$@")
        case "${r##* }" in 0 | 1) ;; *) echo "index_memory: a run failed: $r" >&2; exit 1 ;; esac
        echo "$r" >>"$work/runs"
        i=$((i + 1))
    done
    echo "$(cut -d' ' -f1 "$work/runs" | median) $(cut -d' ' -f2 "$work/runs" | sort -n | tail -n 1)"
}

# memory_row WHAT DATA ENTRIES PEAK_KIB
memory_row() {
    goal=$(goal_kib "$2" "$3")
    ratio=$(awk -v p="$4" -v g="$goal" 'BEGIN { printf "%.3f", p / g }')
    printf '%s\t%s MiB\t%s\t%s MiB\t%s\t1.0\n' "$1" "$(mib "$4")" "file + 32 B/entry + 32 MiB" \
        "$(mib "$goal")" "$ratio" >>"$rows"
    beyond=$(awk -v p="$4" -v b="$(stat -c %s "$2")" -v n="$3" 'BEGIN { printf "%.1f", (p * 1024 - b) / n }')
    printf '  %-44s peak %9s MiB, goal %9s MiB (%s), %s B an entry beyond the file; load %s\n' \
        "$1" "$(mib "$4")" "$(mib "$goal")" "$ratio" "$beyond" "$(load)"
}

# gone_data N FILE: N entries under the empty folder, in the walk's order.
gone_data() {
    awk -v n="$1" -v dir="$work/emptied/" 'BEGIN {
        printf "ORVIK_TELMAR\r\nMonday 01/01/2024  00:00'"'"'00\"\r\n0 1\r\n%s\r\n", dir
        for (i = 0; i < n; i++)
            printf "%sproject_%02d/src/module_%05d/recorded_file_%08d.dat 12345 23456 %d\r\n",
                dir, int(i / 1000000), int(i / 1000), i, i % 8193
    }' >"$2"
}

first="" last=""
for n in $sizes; do
    [ -n "$first" ] || first=$n
    last=$n
    printf '\nComparing %s entries (load %s)\n' "$n" "$(load)"

    data="$work/gone-$n.use"
    gone_data "$n" "$data"
    "$cli" compare --deleted "$data" >/dev/null || true
    set -- $(runs 3 "$cli" compare --deleted "$data")
    gone_seconds=$1 gone_whole=$2
    echo "$n $gone_seconds" >>"$work/gone.times"
    printf '  %-44s %.3f s, %.0f ns an entry, the results list with it\n' \
        "all gone, whole process" "$gone_seconds" \
        "$(awk -v s="$gone_seconds" -v n="$n" 'BEGIN { print s / n * 1e9 }')"
    gone_data 1 "$work/one.use"
    set -- $(stage "$work/one.use") 0 0
    gdb_seconds=$2
    set -- $(stage "$data")
    if [ $# = 2 ]; then
        memory_row "compare memory, $n all gone" "$data" "$n" "$1"
        printf '  %-44s peak %9s MiB with the results list\n' "" "$(mib "$gone_whole")"
        stage_seconds=$(awk -v s="$2" -v g="$gdb_seconds" 'BEGIN { print s - g }')
        echo "$n $stage_seconds" >>"$work/stage.times"
        printf '  %-44s %.3f s, %.0f ns an entry\n' "all gone, the stage alone (one run)" \
            "$stage_seconds" "$(awk -v s="$stage_seconds" -v n="$n" 'BEGIN { print s / n * 1e9 }')"
    else
        memory_row "compare memory, $n all gone" "$data" "$n" "$gone_whole"
    fi
    rm -f "$data"

    tree="$work/tree-$n"
    data="$work/there-$n.use"
    "$build/link_tree" "$work/sources" "$tree" "$n"
    "$cli" record "$tree" "$data" >/dev/null
    "$cli" compare "$data" >/dev/null
    set -- $(runs 3 "$cli" compare "$data")
    memory_row "compare memory, $n all there" "$data" "$n" "$2"
    echo "$n $1" >>"$work/there.times"
    printf '  %-44s %.3f s, %.0f ns an entry\n' "all there, whole process" "$1" \
        "$(awk -v s="$1" -v n="$n" 'BEGIN { print s / n * 1e9 }')"
    # The same walk without the index: recording, and find.
    set -- $(runs 3 "$cli" record --force "$tree" "$work/again.use")
    echo "$n $1" >>"$work/record.times"
    printf '  %-44s %.3f s, %.0f ns an entry\n' "recording the same tree" "$1" \
        "$(awk -v s="$1" -v n="$n" 'BEGIN { print s / n * 1e9 }')"
    set -- $(runs 3 find "$tree" -type f -printf '%p %T@ %s\n')
    echo "$n $1" >>"$work/find.times"
    printf '  %-44s %.3f s, %.0f ns an entry\n' "find -printf over the same tree" "$1" \
        "$(awk -v s="$1" -v n="$n" 'BEGIN { print s / n * 1e9 }')"
    rm -rf "$tree" "$data" "$work/again.use"
done

# time_row WHAT TIMES [GOAL]: the time per entry at the last size over that
# at the first.
time_row() {
    a=$(awk -v n="$first" '$1 == n { print $2 / $1 }' "$2")
    b=$(awk -v n="$last" '$1 == n { print $2 / $1 }' "$2")
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b / a }')
    printf '%s\t%.0f ns\t%s\t%.0f ns\t%s\t%s\n' "$1" "$(awk -v b="$b" 'BEGIN { print b * 1e9 }')" \
        "per entry at $first" "$(awk -v a="$a" 'BEGIN { print a * 1e9 }')" "$ratio" "${3:-1.1}" \
        >>"$rows"
    printf '  %-50s %s (goal %s); load %s\n' "$1" "$ratio" "${3:-1.1}" "$(load)"
}
if [ "$first" != "$last" ]; then
    printf '\nTime per entry, %s against %s entries\n' "$last" "$first"
    time_row "compare, time per entry at $last, all gone" "$work/gone.times" -
    [ ! -s "$work/stage.times" ] ||
        time_row "compare stage, time per entry at $last, all gone" "$work/stage.times"
    time_row "compare, time per entry at $last, all there" "$work/there.times"
    time_row "record, time per entry at $last, the same tree" "$work/record.times" -
    time_row "find -printf, time per entry at $last, the same" "$work/find.times" -
fi
