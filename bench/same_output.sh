#!/bin/sh
# same_output.sh OLD_DRIVE NEW_DRIVE TREE...: that a faster build writes what the
# one before it wrote, at every thread count. Each korvalin-drive records each
# TREE, without and with CRC-32, under TZ UTC, Europe/Berlin and
# America/New_York (the benchmark trees' times cross the clock changes of
# both), the old one on the sequential path (KORVALIN_THREADS=1), the new one
# at each count of THREADS (default "1 2 8 default", where default leaves
# KORVALIN_THREADS unset, as a user runs it), and the data files (but for their
# time stamp line) and the transcripts are compared byte for byte; the
# transcripts without their "enable" lines, which a build from before the run
# disabled its buttons does not write. Then each compares the tree against the
# old one's data file, altered so that the comparison finds new, changed and
# deleted files, and writes the report: the transcripts and the reports (but
# for the line with the time of the comparison) are compared byte for byte.
set -e
[ $# -ge 3 ] || { echo "usage: same_output.sh OLD_DRIVE NEW_DRIVE TREE..." >&2; exit 2; }
old=$1 new=$2
shift 2
threads_list=${THREADS:-1 2 8 default}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
status=0
# The data file $1 with every third entry left out (new files), every seventh
# entry's size one more (changed files) and two entries of files that are not
# there (deleted files).
altered() {
    awk -v tree="$tree/" 'NR <= 4 { print; if (NR == 3) fields = ($1 == 1 ? 5 : 4); next }
        (NR - 4) % 3 == 0 { next }
        (NR - 4) % 7 == 0 { sub(/\r$/, ""); $NF = $NF + 1; printf "%s\r\n", $0; next }
        { print }
        END {
            for (i = 1; i <= 2; i++)
                printf "%snot-there-%d%s 1 1 1\r\n", tree, i, (fields == 5 ? " 0" : "")
        }' "$1"
}
# run WHICH OUT: $work/script through the old drive on the sequential path
# (WHICH old) or the new one at WHICH threads, from the same settings, its
# transcript without "enable" lines to OUT.
run() {
    printf '[korvalin]\ncrcchange=%s\nstartdir=%s/\nrecursion=1\nfinishsound=0\n' \
        "$crc" "$tree" >"$XDG_CONFIG_HOME/quillent.ini"
    if [ "$1" = old ]; then
        drive=$old count=1
    else
        drive=$new count=$1
    fi
    if [ "$count" = default ]; then
        env -u KORVALIN_THREADS TZ="$tz" "$drive" "$work/script" | grep -v '^enable ' >"$2"
    else
        KORVALIN_THREADS=$count TZ=$tz "$drive" "$work/script" | grep -v '^enable ' >"$2"
    fi
}
# verdict A B WHAT: at each thread count, whether the files old.A and old.B
# are those of the count; WHAT follows the line.
verdict() {
    for count in $threads_list; do
        if cmp -s "$work/old.$1" "$work/$count.$1" && cmp -s "$work/old.$2" "$work/$count.$2"; then
            echo "same: $tree TZ=$tz crc=$crc threads=$count $3"
        else
            echo "DIFFERENT: $tree TZ=$tz crc=$crc threads=$count $3"
            status=1
        fi
    done
}
for tree in "$@"; do
    tree=$(cd "$tree" && pwd)
    for tz in UTC Europe/Berlin America/New_York; do
        for crc in 0 1; do
            {
                echo "press 109"
                [ "$crc" = 1 ] && echo "answer IDYES"
                echo "pick $work/data.use"
                echo "press 111"
            } >"$work/script"
            for which in old $threads_list; do
                run "$which" "$work/$which.transcript"
                sed 2d "$work/data.use" >"$work/$which.use"
                [ "$which" != old ] || altered "$work/data.use" >"$work/compared.use"
                rm "$work/data.use"
            done
            verdict use transcript "($(($(wc -l <"$work/old.use") - 3)) entries)"
            printf 'press 110\npick %s\npress 102\npick %s\npress 104\npress 111\n' \
                "$work/compared.use" "$work/report.txt" >"$work/script"
            for which in old $threads_list; do
                run "$which" "$work/$which.compare"
                grep -av ' was done  ' "$work/report.txt" >"$work/$which.report"
                rm "$work/report.txt"
            done
            verdict report compare \
                "compared ($(grep -c '^list DIALOG_3 101 add ' "$work/old.compare") lines listed)"
        done
    done
done
exit $status
