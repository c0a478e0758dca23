#!/usr/bin/env bash
# Installs what is needed, builds, starts the simulated service and runs the client against it.
# Without a display the client runs under a virtual display (Xvfb); a screenshot of its first window is
# saved to screenshot-client.png (or $CORVANE_SCREENSHOT) and the client is then ended.
# Usage: tools/run-client.sh [client arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${CORVANE_BUILD_DIR:-build}
tools/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
client="$root/$build/src/client/Corvane"

# ---- The simulated service ---------------------------------------------------------------------------
# The one place the simulated service is started and the client pointed at it; it comes with the service.
start_service() {
    :
}
start_service

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$client" "$@"
fi

screenshot=${CORVANE_SCREENSHOT:-$root/screenshot-client.png}
echo "No display found: running the client under a virtual display (Xvfb)."
echo "A screenshot of its first window goes to: $screenshot"
export CLIENT="$client" SCREENSHOT="$screenshot" SHOT_TOOL="$root/$build/tools/screenshot/corvane-screenshot"
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
    set -euo pipefail
    log=$(mktemp)
    "$CLIENT" "$@" 2>"$log" &
    client_pid=$!
    trap "kill $client_pid 2>/dev/null || true; rm -f \"$log\"" EXIT
    for _ in $(seq 600); do
        grep -q "main window shown" "$log" && break
        kill -0 "$client_pid" 2>/dev/null || { cat "$log" >&2; echo "the client ended before showing a window" >&2; exit 1; }
        sleep 0.1
    done
    grep -q "main window shown" "$log" || { cat "$log" >&2; echo "the client showed no window within a minute" >&2; exit 1; }
    sleep 1 # let the window paint
    "$SHOT_TOOL" "$SCREENSHOT"
    echo "Screenshot saved: $SCREENSHOT"
' run-client "$@"
