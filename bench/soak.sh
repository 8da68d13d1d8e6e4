#!/bin/sh
# The soak: "RECORD 1" through korvalin-drive on a generated tree of a million
# files (0 to 64 bytes each), with the time and the peak resident memory of the
# whole process, beside the same recording of a tenth of the tree, so that
# memory growing with the tree would show. Not a test: it prints its figures.
# Usage: soak.sh BUILD_DIR [FILES]   (FILES default 1000000)
set -e
build=$(cd "$1" && pwd)
files=${2:-1000000}
work="$build/bench-soak"
version=$(cksum <"$build/make_tree" | cut -d' ' -f1)
mkdir -p "$work"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"

tree_of() {
    tree="$work/tree-$1-$version"
    if [ ! -d "$tree" ]; then
        rm -rf "$work"/tree-"$1"-*
        echo "soak: generating $1 files in $tree" >&2
        "$build/make_tree" --max-size 64 "$tree.part" "$1"
        mv "$tree.part" "$tree"
    fi
    echo "$tree"
}

# record TREE CRC: one recording, "SECONDS PEAK_RSS_KIB STATUS".
record() {
    printf '[korvalin]\ncrcchange=%s\nstartdir=%s/\nrecursion=1\nfinishsound=0\n' "$2" "$1" \
        >"$XDG_CONFIG_HOME/quillent.ini"
    {
        echo "press 109"
        [ "$2" = 1 ] && echo "answer IDYES"
        echo "pick $work/data.use"
        [ -e "$work/data.use" ] && echo "answer IDOK"
        echo "press 111"
    } >"$work/script"
    "$build/timed" -o "$work/transcript" "$build/korvalin-drive" "$work/script"
}

# report LABEL "SECONDS PEAK_RSS_KIB STATUS"
report() {
    label=$1
    set -- $2
    [ "$3" = 0 ] || { echo "soak: korvalin-drive ended with status $3" >&2; exit 1; }
    entries=$(($(wc -l <"$work/data.use") - 4))
    printf '  %-28s %9s entries %8.2f s %9.1f MiB peak RSS %8.1f MiB data file\n' "$label" \
        "$entries" "$1" "$(echo "$2" | awk '{ print $1 / 1024 }')" \
        "$(wc -c <"$work/data.use" | awk '{ print $1 / 1048576 }')"
}

big=$(tree_of "$files")
small=$(tree_of $((files / 10)))
printf '\nSoak: korvalin-drive, whole process, warm cache\n'
for crc in 0 1; do
    [ "$crc" = 1 ] && what="with CRC-32" || what="no CRC"
    for tree in "$small" "$big"; do
        record "$tree" "$crc" >/dev/null # warm the cache
        report "RECORD 1, $what" "$(record "$tree" "$crc")"
    done
done
