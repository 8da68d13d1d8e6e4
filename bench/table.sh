#!/bin/sh
# table.sh RESULTS_DIR: the one table of `make bench`, from the rows that the
# benchmarks wrote: each ratio (ours / the peer, lower is better) beside its goal
# ("-" for a row measured without one).
[ -d "$1" ] || exit 0
printf '\nMachine: %s CPUs (nproc), %s; load average %s\n' "$(nproc)" \
    "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
cat "$1"/*.rows 2>/dev/null | awk -F'\t' '
    BEGIN {
        printf "\n%-50s %12s   %-24s %12s %8s %8s\n", "Benchmark", "ours", "peer", "peer", "ratio", "goal"
    }
    NF == 6 && $6 == "-" {
        printf "%-50s %12s   %-24s %12s %8.3f %9s\n", $1, $2, $3, $4, $5, "-"
    }
    NF == 6 && $6 != "-" {
        verdict = ($5 + 0 <= $6 + 0) ? "met" : "NOT MET"
        printf "%-50s %12s   %-24s %12s %8.3f %5s %-3s %s\n", $1, $2, $3, $4, $5, "<=", $6, verdict
    }'
