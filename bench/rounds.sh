# Sourced by the benchmarks that set whole processes beside a peer: the number
# of alternating rounds, the median, and the row of one pair of runs. The
# caller sets $work (where $work/times holds one "OURS PEER" line of seconds
# per round) and $rows (the results file that `make bench` tabulates).

rounds=${BENCH_ROUNDS:-11}
[ "$rounds" -ge 11 ] || rounds=11

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ratio_row WHAT PEER_WHAT GOAL: the medians of both times and of the rounds'
# ratios, written as a row and shown.
ratio_row() {
    t_ours=$(cut -d' ' -f1 "$work/times" | median)
    t_peer=$(cut -d' ' -f2 "$work/times" | median)
    ratio=$(awk '{ print $1 / $2 }' "$work/times" | median)
    printf '%s\t%.3f s\t%s\t%.3f s\t%.3f\t%s\n' "$1" "$t_ours" "$2" "$t_peer" "$ratio" "$3" \
        >>"$rows"
    printf '  %-50s %8.3f s   %-26s %8.3f s   ratio %.3f (goal %s)\n' "$1" "$t_ours" "$2" \
        "$t_peer" "$ratio" "$3"
}
