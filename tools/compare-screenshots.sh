#!/usr/bin/env bash
# Compares two folders of editor snapshots pixel by pixel (imagemagick's compare): prints, per
# file, how many pixels differ, and writes an image marking them in red into OUT for each file
# that differs. Exits 1 when any file differs or is missing.
#
#   tools/compare-screenshots.sh BEFORE_DIR AFTER_DIR [OUT_DIR]
set -uo pipefail
before="$1"; after="$2"; out="${3:-$(mktemp -d)}"
mkdir -p "$out"
status=0
for a in "$before"/*.png; do
    name="$(basename "$a")"
    b="$after/$name"
    if [ ! -f "$b" ]; then
        echo "$name: missing"; status=1; continue
    fi
    pixels="$(compare -metric AE "$a" "$b" "$out/$name" 2>&1 >/dev/null)"
    if [ "$pixels" = "0" ]; then
        rm -f "$out/$name"
        echo "$name: same"
    else
        echo "$name: $pixels pixels differ (see $out/$name)"
        status=1
    fi
done
exit $status
