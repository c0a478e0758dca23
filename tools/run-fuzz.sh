#!/usr/bin/env bash
# Fuzzes each libFuzzer target of a build (configured with -DCORVANE_FUZZ=ON, Clang) for a while, starting
# from its seed corpus in tests/fuzz/corpus; what a run finds is kept in <build>/fuzz-findings.
# Usage: tools/run-fuzz.sh [build-folder] [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-20}
mapfile -t targets < <(find "$build/tests/fuzz" -maxdepth 1 -type f -executable -name 'fuzz_*' 2>/dev/null | sort)
if [ ${#targets[@]} -eq 0 ]; then
    echo "No fuzz targets in $build/tests/fuzz: configure it with Clang and -DCORVANE_FUZZ=ON." >&2
    exit 1
fi
# New inputs go to a scratch corpus, never into the repository's seeds.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$build/fuzz-findings"
status=0
for target in "${targets[@]}"; do
    name=$(basename "$target")
    mkdir -p "$work/$name/corpus" "$work/$name/tmp"
    if TMPDIR="$work/$name/tmp" "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/$name/" "$work/$name/corpus" "tests/fuzz/corpus/$name" > "$work/$name/log" 2>&1; then
        echo "$name: $(grep -o 'Done [0-9]* runs' "$work/$name/log" || echo done)"
    else
        echo "$name: FAILED"
        tail -n 60 "$work/$name/log"
        mkdir -p "$findings"
        find "$work/$name" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) \
            -exec cp {} "$findings/" \;
        status=1
    fi
done
[ "$status" -eq 0 ] || echo "Inputs that failed are in $findings; each belongs in tests/fuzz/corpus once mended."
exit "$status"
