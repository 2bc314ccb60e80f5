# Sourced by the scripts that open real windows: starts a virtual screen with a small window
# manager in it (embedding a plug-in's window relies on what a window manager sets up), and
# stops both when the sourcing script exits.

xvfb_pid=""
wm_pid=""

stop_virtual_display()
{
    if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap stop_virtual_display EXIT

# start_virtual_display WIDTHxHEIGHTxDEPTH: exports DISPLAY, or returns 1 when no screen starts.
start_virtual_display()
{
    local display_file
    display_file="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        if [ -s "$display_file" ]; then break; fi
        sleep 0.1
    done
    if [ ! -s "$display_file" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
        rm -f "$display_file"
        return 1
    fi
    export DISPLAY=":$(head -n1 "$display_file")"
    rm -f "$display_file"
    openbox >/dev/null 2>&1 &
    wm_pid=$!
    sleep 1
}
