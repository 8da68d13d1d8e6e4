#!/bin/sh
# The soak: "RECORD 1" and "COMPARE to 1" through korvalin-drive on a generated
# tree of a million files (0 to 64 bytes each), with the time and the peak
# resident memory of each whole process, beside the same runs on a tenth of the
# tree, so that memory growing with the tree shows, and what an entry costs.
# Between the recording and the comparison 100 files are deleted, 100 changed
# and 100 added. Not a test: it prints its figures.
# Each run is made again on the sequential path (KORVALIN_THREADS=1), so that
# what the read-ahead's threads add to the peak shows.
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

# Files that the comparison is to find changed, deleted and new: made afresh
# before each recording, changed after it.
prepare_changes() {
    rm -rf "$1/soak-changes"
    mkdir "$1/soak-changes"
    i=0
    while [ $i -lt 100 ]; do
        echo "gone $i" >"$1/soak-changes/gone$i"
        echo "edited $i" >"$1/soak-changes/edited$i"
        i=$((i + 1))
    done
}
make_changes() {
    i=0
    while [ $i -lt 100 ]; do
        rm "$1/soak-changes/gone$i"
        echo "more" >>"$1/soak-changes/edited$i"
        echo "new $i" >"$1/soak-changes/new$i"
        i=$((i + 1))
    done
}

# settings TREE CRC: the settings of a run on TREE, with CRCs when CRC is 1.
settings() {
    printf '[korvalin]\ncrcchange=%s\nstartdir=%s/\nrecursion=1\nfinishsound=0\n' "$2" "$1" \
        >"$XDG_CONFIG_HOME/quillent.ini"
}

# record TREE CRC: one recording, "SECONDS PEAK_RSS_KIB STATUS".
record() {
    settings "$1" "$2"
    {
        echo "press 109"
        [ "$2" = 1 ] && echo "answer IDYES"
        echo "pick $work/data.use"
        [ -e "$work/data.use" ] && echo "answer IDOK"
        echo "press 111"
    } >"$work/script"
    "$build/timed" -o "$work/transcript" "$build/korvalin-drive" "$work/script"
}

# compare TREE CRC: one comparison, "SECONDS PEAK_RSS_KIB STATUS"; the
# results dialog is closed with "Back".
compare() {
    settings "$1" "$2"
    printf 'press 110\npick %s\npress 104\npress 111\n' "$work/data.use" >"$work/script"
    "$build/timed" -o "$work/transcript" "$build/korvalin-drive" "$work/script"
}

# report LABEL "SECONDS PEAK_RSS_KIB STATUS"
report() {
    label=$1
    set -- $2
    [ "$3" = 0 ] || { echo "soak: korvalin-drive ended with status $3" >&2; exit 1; }
    entries=$(($(wc -l <"$work/data.use") - 4))
    printf '  %-30s %9s entries %8.2f s %9.1f MiB peak RSS' "$label" "$entries" "$1" \
        "$(echo "$2" | awk '{ print $1 / 1024 }')"
    rss_kib=$2
}

big=$(tree_of "$files")
small=$(tree_of $((files / 10)))
printf '\nSoak: korvalin-drive, whole process, warm cache\n'
for crc in 0 1; do
    [ "$crc" = 1 ] && what="with CRC-32" || what="no CRC"
    for tree in "$small" "$big"; do
        prepare_changes "$tree"
        record "$tree" "$crc" >/dev/null # warm the cache
        report "RECORD 1, $what" "$(record "$tree" "$crc")"
        threaded_record=$rss_kib
        printf '\n'
        report "  the sequential path" "$(KORVALIN_THREADS=1 record "$tree" "$crc")"
        printf ', threads add %s KiB of peak memory\n' $((threaded_record - rss_kib))
        rss_kib=$threaded_record
        printf '  %8.1f MiB data file\n' "$(wc -c <"$work/data.use" | awk '{ print $1 / 1048576 }')"
        [ "$tree" = "$small" ] && small_record=$rss_kib || big_record=$rss_kib
        make_changes "$tree"
        report "COMPARE to 1, $what" "$(compare "$tree" "$crc")"
        threaded_compare=$rss_kib
        printf '\n'
        found=$(grep -c '^list DIALOG_3 101 add ' "$work/transcript" || true)
        printf '  %8s results listed\n' "$found"
        # The same comparison again on the sequential path, the tree as it is.
        settings "$tree" "$crc"
        report "  the sequential path" "$(KORVALIN_THREADS=1 compare "$tree" "$crc")"
        printf ', threads add %s KiB of peak memory\n' $((threaded_compare - rss_kib))
        rss_kib=$threaded_compare
        [ "$tree" = "$small" ] && small_compare=$rss_kib small_entries=$entries ||
            big_compare=$rss_kib big_entries=$entries
    done
    # Bytes per entry, from the growth between the two trees, and the mean
    # path length within them.
    paths=$(awk 'NR > 4 { n++; s += length($1) } END { print s / n }' "$work/data.use")
    per_entry=$(echo "$big_compare $small_compare $big_entries $small_entries" |
        awk '{ print ($1 - $2) * 1024 / ($3 - $4) }')
    printf '  %s: recording grows by %s KiB from %s to %s entries; the comparison by %.0f bytes per entry, %.0f beside the paths (mean path %.0f bytes)\n' \
        "$what" $((big_record - small_record)) "$small_entries" "$big_entries" "$per_entry" \
        "$(echo "$per_entry $paths" | awk '{ print $1 - $2 }')" "$paths"
done
