#!/usr/bin/env bash
# The engine stands on its own: nothing under src/dsp may include a header of the processor or of
# the editor, by path ("processor/...", "../editor/...") or by a bare name that only those folders
# hold. Prints each offending line and fails; run by ctest.
set -euo pipefail
src="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../src}" && pwd)"

upper=$(cd "$src" && find processor editor -name '*.h' -printf '%f\n' | sort -u)
own=$(cd "$src" && find dsp -name '*.h' -printf '%f\n' | sort -u)
only_upper=$(comm -23 <(printf '%s\n' "$upper") <(printf '%s\n' "$own") | sed 's/[.]/[.]/g' | paste -sd'|' -)

pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([.][.]/)*(processor|editor)/'
if [ -n "$only_upper" ]; then
    pattern="$pattern|^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($only_upper)[\">]"
fi

if hits=$(grep -rnE "$pattern" "$src/dsp"); then
    echo "src/dsp includes a processor or editor header:"
    printf '%s\n' "$hits"
    exit 1
fi
echo "src/dsp includes no processor or editor header"
