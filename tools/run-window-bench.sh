#!/usr/bin/env bash
# Runs the real-window benchmark (build/bench/corvane_window_bench, see README). Without a
# DISPLAY it starts a virtual screen large enough for the largest window, with a window manager
# in it (embedding a plug-in's window relies on what a window manager sets up).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${CORVANE_WINDOW_BENCH:-$root/build/bench/corvane_window_bench}"

source "$root/tools/virtual-display.sh"
if [ -z "${DISPLAY:-}" ] && ! start_virtual_display 2560x1600x24; then
    echo "no virtual display could be started" >&2
    exit 1
fi

"$bench" "$@"
