#!/bin/sh
# The run benchmark: korvalin-cli run over a generated tree of 100,000 small
# files, with a command that changes 1 % of them (a quarter touched, a
# quarter appended to, a quarter deleted, as many added), beside the same
# work in three processes: korvalin-cli record, the command, korvalin-cli
# compare. run costs a recording and a comparison and no more, so the ratio
# should stay near 1. The tree is made anew before each timed run; the two
# alternate round by round, and the ratio is the median of the rounds' ratios
# (ours / the three). The row goes to BUILD_DIR/bench-results/run.rows for the
# table that `make bench` prints.
# Usage: run_bench.sh BUILD_DIR   (BENCH_ROUNDS, at least 11, default 11)
set -e
build=$(cd "$1" && pwd)
work="$build/bench-run"
tree="$work/tree"
. "$(dirname "$0")/rounds.sh"
files=100000

export TEMP="$work/temp"
rm -rf "$work"
mkdir -p "$work" "$TEMP" "$build/bench-results"
rows="$build/bench-results/run.rows"
: >"$rows"

# The command: the change, as a script the run starts.
cat >"$work/change.sh" <<SCRIPT
#!/bin/sh
work="$work"
. "$(cd "$(dirname "$0")" && pwd)/rounds.sh"
change_one_percent "$tree"
SCRIPT
chmod +x "$work/change.sh"

fresh_tree() { rm -rf "$tree"; "$build/make_tree" "$tree" $files >/dev/null; sync; }
seconds() { echo "${1%% *}"; }
# The exit status a comparison that found the change ends with.
changed() { [ "${1##* }" = 1 ] || { echo "run_bench.sh: a comparison failed: $1" >&2; exit 1; }; }
done_ok() { [ "${1##* }" = 0 ] || { echo "run_bench.sh: a step failed: $1" >&2; exit 1; }; }

ours() {
    fresh_tree
    r=$("$build/timed" "$build/korvalin-cli" run "$tree" -- "$work/change.sh")
    changed "$r"
    seconds "$r"
}
three() {
    fresh_tree
    rm -f "$work/data.use"
    a=$("$build/timed" "$build/korvalin-cli" record "$tree" "$work/data.use")
    done_ok "$a"
    b=$("$build/timed" "$work/change.sh")
    done_ok "$b"
    c=$("$build/timed" "$build/korvalin-cli" compare "$work/data.use")
    changed "$c"
    echo "$(seconds "$a") $(seconds "$b") $(seconds "$c")" | awk '{ print $1 + $2 + $3 }'
}

: >"$work/times"
i=0
while [ $i -lt "$rounds" ]; do
    if [ $((i % 2)) = 0 ]; then
        a=$(ours) b=$(three)
    else
        b=$(three) a=$(ours)
    fi
    echo "$a $b" >>"$work/times"
    i=$((i + 1))
done
ratio_row "run, 1 % changed (100k files)" "record + command + compare" 1.05
rm -rf "$work"
