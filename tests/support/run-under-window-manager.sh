#!/usr/bin/env bash
# Runs a test program on an X server of its own with a window manager that frames its windows (openbox), so
# that what depends on frames placed by a window manager is tried as users meet it; headless runs have none.
# Exits 77 (skipped) when Xvfb or openbox is not installed.
# Usage: run-under-window-manager.sh <program> [arguments...]
set -euo pipefail
for tool in Xvfb openbox; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"

# openbox runs its start-up command once it manages the screen.
HOME="$work" openbox --sm-disable --startup "touch $work/managing" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/managing" ] && break; sleep 0.1; done
[ -e "$work/managing" ] || { echo "FAIL: openbox did not start"; exit 1; }

QT_QPA_PLATFORM=xcb "$@"
