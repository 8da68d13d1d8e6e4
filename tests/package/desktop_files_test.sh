#!/bin/bash
# The desktop files the package installs, as the desktop's tools read them:
# the AppStream metainfo validates without an error, a warning or an info
# (the pedantic note on the capitals of the ID stays: it is the desktop
# entry's name), names every program the package installs under <provides>
# and no web address; the desktop entry validates.
#
#   desktop_files_test.sh METAINFO DESKTOP_ENTRY PROGRAM...
#
# Exit status 0 on success, 1 on a failed check, 77 when a tool is missing.
set -u
metainfo=$1
entry=$2
shift 2
for tool in appstreamcli desktop-file-validate; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps)"; exit 77; }
done
failures=0
check() { # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

said=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1)
status=$?
echo "$said"
only_the_ids_capitals() {
    ! echo "$said" | grep -E '^[EWI]: ' &&
        [ "$(echo "$said" | grep -E '^P: ' | grep -vc 'cid-contains-uppercase-letter')" -eq 0 ]
}
check "appstreamcli validates the metainfo" test "$status" -eq 0
check "appstreamcli finds nothing beyond the ID's capitals" only_the_ids_capitals
provided=$(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo" | sort | tr '\n' ' ')
installed=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
check "the metainfo provides every installed program ($installed)" test "$provided" = "$installed"
check "the metainfo holds no web address" test -z "$(grep -E '<url|<screenshot' "$metainfo")"
check "desktop-file-validate passes the desktop entry" desktop-file-validate "$entry"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "all checks passed"
