#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test twice: in Release, and in a
# Debug build under AddressSanitizer and UndefinedBehaviorSanitizer (which stop at the first error).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$root/tools/install-deps.sh"

# The editor's window tests need a display. Without one, start a virtual screen with a small
# window manager in it (embedding a plug-in's window relies on what a window manager sets up).
source "$root/tools/virtual-display.sh"
if [ -z "${DISPLAY:-}" ]; then
    if start_virtual_display 1920x1080x24; then
        echo "== Virtual display $DISPLAY"
    else
        echo "== No virtual display could be started: the window tests will be skipped"
    fi
fi

run_suite()
{
    local build="$1"; shift
    cmake -S "$root" -B "$build" -G Ninja -DCORVANE_BUILD_TESTS=ON "$@"
    cmake --build "$build" -j "$jobs"
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1800
}

echo "== Release build and tests"
run_suite "$root/build" -DCMAKE_BUILD_TYPE=Release

echo "== Debug build and tests under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
run_suite "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_BENCH=OFF
