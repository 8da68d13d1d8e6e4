# Sourced by the benchmarks that set whole processes beside a peer: the number
# of alternating rounds, the rounds themselves, the median, the row of one
# pair of runs, the trees they keep, and the change the comparisons find. The
# caller sets $build, $work (where $work/times holds one "OURS PEER" line of
# seconds per round) and $rows (the results file that `make bench` tabulates).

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

# alternate WHO A B: $rounds rounds of the command lines A and B (run with
# eval; each prints "SECONDS PEAK_RSS_KIB STATUS"), A first in odd rounds and
# B first in even ones, their seconds to $work/times; a failed run stops the
# benchmark WHO.
alternate() {
    : >"$work/times"
    i=0
    while [ $i -lt "$rounds" ]; do
        if [ $((i % 2)) = 0 ]; then
            a=$(eval "$2") b=$(eval "$3")
        else
            b=$(eval "$3") a=$(eval "$2")
        fi
        for r in "$a" "$b"; do
            [ "${r##* }" = 0 ] || { echo "$1: a run failed: $r" >&2; exit 1; }
        done
        echo "${a%% *} ${b%% *}" >>"$work/times"
        i=$((i + 1))
    done
}

# change_one_percent TREE: every 100th file in sorted order, in turn touched,
# appended to, deleted; as many new files beside them.
change_one_percent() {
    find "$1" -type f | sort | awk 'NR % 100 == 0' >"$work/chosen"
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
}

# kept_tree NAME FILES [OPTION]: the path of $work/NAME-VERSION, a tree of FILES
# files that bench/make_tree makes (with OPTION, such as --large) unless an
# earlier run left it. VERSION is the generator's checksum, so a changed
# generator gets new trees; the other versions of NAME are removed.
kept_tree() {
    kept="$work/$1-$(cksum <"$build/make_tree" | cut -d' ' -f1)"
    for old in "$work/$1"-*; do
        [ "$old" = "$kept" ] || [ ! -e "$old" ] || rm -rf "$old"
    done
    [ -d "$kept" ] || "$build/make_tree" ${3:+"$3"} "$kept" "$2" >&2
    echo "$kept"
}
