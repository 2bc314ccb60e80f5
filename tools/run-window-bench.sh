#!/usr/bin/env bash
# Runs the real-window benchmark (build/bench/corvane_window_bench, see README). Without a
# DISPLAY it starts a virtual screen large enough for the largest window, with a window manager
# in it (embedding a plug-in's window relies on what a window manager sets up).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${CORVANE_WINDOW_BENCH:-$root/build/bench/corvane_window_bench}"

xvfb_pid=""
wm_pid=""
stop_display()
{
    if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap stop_display EXIT

if [ -z "${DISPLAY:-}" ]; then
    display_file="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        if [ -s "$display_file" ]; then break; fi
        sleep 0.1
    done
    if [ ! -s "$display_file" ]; then
        echo "no virtual display could be started" >&2
        exit 1
    fi
    export DISPLAY=":$(head -n1 "$display_file")"
    rm -f "$display_file"
    openbox >/dev/null 2>&1 &
    wm_pid=$!
    sleep 1
fi

"$bench" "$@"
