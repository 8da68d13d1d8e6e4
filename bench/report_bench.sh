#!/bin/sh
# What "To File" adds to the peak memory: korvalin-drive compares a data file
# of FILES recorded files that are all gone ("Deleted" checked only), once
# closing the results dialog at once and once writing the report first. The
# report is written a piece at a time, so the two peaks differ by little
# whatever the length of the list. Not a test: it prints its figures.
# Usage: report_bench.sh BUILD_DIR [FILES]   (FILES default 1000000)
set -e
build=$(cd "$1" && pwd)
files=${2:-1000000}
work="$build/bench-report"
rm -rf "$work"
mkdir -p "$work/config" "$work/run" "$work/tree"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work"
printf '[korvalin]\nnewfiles=0\ndeletedfiles=1\ntimechange=0\ndatechange=0\nsizechange=0\ncrcchange=0\nfinishsound=0\n' \
    >"$XDG_CONFIG_HOME/quillent.ini"
awk -v tree="$work/tree" -v n="$files" 'BEGIN {
    printf "ORVIK_TELMAR\r\nMonday 05/12/1994  09:07'"'"'03\"\r\n0 1\r\n%s/\r\n", tree
    for (i = 0; i < n; i++)
        printf "%s/dir%d/gone-file-%d.txt 18628 7557 3\r\n", tree, i % 1000, i
}' >"$work/data.use"

# run TAIL: one comparison with TAIL in the results dialog; "SECONDS PEAK_RSS_KIB STATUS".
run() {
    rm -f "$work/report.txt"
    printf 'press 110\npick %s\n%bpress 104\npress 111\n' "$work/data.use" "$1" >"$work/script"
    "$build/timed" "$build/korvalin-drive" "$work/script"
}

mib() {
    echo "$1" | awk '{ printf "%.1f", $1 / 1024 }'
}

set -- $(run "")
listed_s=$1 listed_kib=$2
[ "$3" = 0 ] || { echo "report bench: korvalin-drive ended with status $3" >&2; exit 1; }
set -- $(run "press 102\npick $work/report.txt\n")
report_s=$1 report_kib=$2
[ "$3" = 0 ] || { echo "report bench: korvalin-drive ended with status $3" >&2; exit 1; }
lines=$(($(wc -l <"$work/report.txt")))
printf '\n"To File" on %s deleted files, korvalin-drive, whole process\n' "$files"
printf '  results dialog only      %8.2f s %9s MiB peak RSS\n' "$listed_s" "$(mib "$listed_kib")"
printf '  and "To File"            %8.2f s %9s MiB peak RSS (report: %s lines, %s MiB)\n' \
    "$report_s" "$(mib "$report_kib")" "$lines" \
    "$(wc -c <"$work/report.txt" | awk '{ printf "%.1f", $1 / 1048576 }')"
printf '  "To File" adds %s MiB to the peak (goal: at most 64 MiB)\n' \
    "$(mib $((report_kib - listed_kib)))"
rm -rf "$work"
