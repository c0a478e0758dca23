#!/usr/bin/env bash
# Installs what is needed, builds, starts the simulated service and runs the client against it.
# Without a display the client runs under a virtual display (Xvfb); a screenshot of its first window is
# saved to screenshot-client.png (or $CORVANE_SCREENSHOT) and the client is then ended.
# Usage: tools/run-client.sh [client arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${CORVANE_BUILD_DIR:-build}
tools/install-deps.sh --clang
# Only what runs here and what the README names beside it: the client, the programs it starts (the dialler,
# the upgrader), the simulated service and the screenshot tools. Tests and benchmarks have builds of their
# own (tools/run-tests.sh, .ci/run). With Clang, which the tests are built with too: it reads the Qt headers
# most files share once, precompiled, where GCC reads them again for every file.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DBUILD_TESTING=OFF -DCORVANE_BUILD_BENCH=OFF
cmake --build "$build" --target Corvane wendrel Quillet corvane-simulator corvane-screenshot corvane-window-shot
client="$root/$build/src/client/Corvane"

# ---- The simulated service ---------------------------------------------------------------------------
# The simulated service runs on a free loopback port with the demo seed. The client runs with a demo home
# of its own (so the user's real settings stay untouched) whose "corvane.ini" names that service.
start_service() {
    local seed=${1:-$root/tools/demo-seed.json} sim_log demo
    sim_log=$(mktemp)
    "$root/$build/tools/corvane-simulator" --port 0 --seed "$seed" >"$sim_log" 2>&1 &
    sim_pid=$!
    trap 'kill $sim_pid 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
        [ -s "$sim_log" ] && break
        sleep 0.1
    done
    port=$(head -n 1 "$sim_log" | tr -dc '0-9')
    rm -f "$sim_log"
    if [ -z "$port" ]; then
        echo "the simulated service did not start" >&2
        exit 1
    fi
    demo="$root/$build/demo-home"
    mkdir -p "$demo/data/corvane" "$demo/config"
    chmod 700 "$demo" "$demo/data/corvane"
    printf '[system]\r\nhost=127.0.0.1:%s\r\n' "$port" >"$demo/data/corvane/corvane.ini"
    export XDG_DATA_HOME="$demo/data" XDG_CONFIG_HOME="$demo/config"
    echo "Simulated service on 127.0.0.1:$port (users: demo / demo123, alice / alice123)."
}
start_service

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$client" "$@"
    exit $?
fi

screenshot=${CORVANE_SCREENSHOT:-$root/screenshot-client.png}
screenshot_vms=${CORVANE_SCREENSHOT_VMS:-$root/screenshot-client-vms.png}
echo "No display found: running the client under a virtual display (Xvfb)."
echo "A screenshot of its login window goes to: $screenshot"
echo "A screenshot of the VM list after the demo user's login goes to: $screenshot_vms"
export CLIENT="$client" SHOT_TOOL="$root/$build/tools/screenshot/corvane-screenshot"

# shoot FILE WAIT_FOR: runs the client under a virtual display until WAIT_FOR shows (in its output or its
# log), then saves the screen and ends it.
shoot() {
    SCREENSHOT="$1" WAIT_FOR="$2" xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
        set -euo pipefail
        out=$(mktemp)
        "$CLIENT" 2>"$out" &
        client_pid=$!
        trap "kill $client_pid 2>/dev/null || true; rm -f \"$out\"" EXIT
        seen() { grep -q "$WAIT_FOR" "$out" "$XDG_DATA_HOME/corvane/corvane.log" 2>/dev/null; }
        for _ in $(seq 600); do
            seen && break
            kill -0 "$client_pid" 2>/dev/null || { cat "$out" >&2; echo "the client ended early" >&2; exit 1; }
            sleep 0.1
        done
        seen || { cat "$out" >&2; echo "the client did not get there within a minute" >&2; exit 1; }
        sleep 2 # let the window paint and the first VM list load
        "$SHOT_TOOL" "$SCREENSHOT"
        echo "Screenshot saved: $SCREENSHOT"
    '
}
shoot "$screenshot" "main window shown"

# The second picture: the same client against a service that logs the demo user in at start-up.
kill "$sim_pid" 2>/dev/null || true
auto_seed=$(mktemp --suffix=.json)
sed -e 's/"anonymousLogin": false/"anonymousLogin": true/' -e 's/"anonymousUser": "guest"/"anonymousUser": "demo"/' \
    "$root/tools/demo-seed.json" >"$auto_seed"
start_service "$auto_seed"
# The demo home chose anonymous log-in in its settings; the service then names the user.
mkdir -p "$XDG_CONFIG_HOME/corvane"
printf '[SOFTWARE\\Velmar\\velmarDesktopClient\\]\nisAnonymousLogin=dword:1\n' >"$XDG_CONFIG_HOME/corvane/settings.reg"
chmod 600 "$XDG_CONFIG_HOME/corvane/settings.reg"
shoot "$screenshot_vms" "I_MESSAGE_LOGIN_RESULT_OK"
rm -f "$auto_seed"
