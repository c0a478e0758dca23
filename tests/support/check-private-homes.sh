#!/bin/sh
# Runs test programs as a person runs them by hand, outside CTest: from their home, with nothing in the
# environment but a display (the headless one) and the home, the temporary and the runtime folder, each an
# empty folder here. Every program must pass and leave the three folders as empty as it found them.
# Arguments: the test programs.
set -eu
base=$(mktemp -d "${TMPDIR:-/tmp}/corvane-homes.XXXXXX")
trap 'rm -rf "$base"' EXIT
mkdir "$base/home" "$base/tmp" "$base/runtime"
chmod 700 "$base/runtime"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for program in "$@"; do
    name=$(basename "$program")
    if ! output=$(cd "$base/home" && env -i PATH="$PATH" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen HOME="$base/home" TMPDIR="$base/tmp" \
        XDG_RUNTIME_DIR="$base/runtime" "$program" 2>&1); then
        echo "$output" >&2
        fail "$name fails when run by hand"
    fi
    for folder in home tmp runtime; do
        left=$(cd "$base/$folder" && find . -mindepth 1 | sort | head -n 20)
        if [ -n "$left" ]; then
            fail "$name wrote into the $folder folder of the person running it:" $left
            find "$base/$folder" -mindepth 1 -delete
        fi
    done
done

[ "$failures" -eq 0 ] || exit 1
echo "$# test programs run by hand left home, temporary and runtime folders empty"
