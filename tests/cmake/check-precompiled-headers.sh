#!/usr/bin/env bash
# A build goes on after a package upgrade replaced headers that the precompiled Qt headers were built from:
# the upgrade gives them the package's own, older times, which ninja takes for unchanged. The project is
# configured as tools/run-client.sh configures it, in a throwaway folder, with a throwaway copy of the
# kernel's asm headers (linux-libc-dev) found before the system's. The copy then gets an older time, and the
# platform library is built again: first with the same content, then with one header's content changed.
# Arguments: cmake, source folder, C++ compiler, folder for the throwaway build.
set -euo pipefail
cmake=$1 source=$2 compiler=$3 scratch=$4
jobs=2
old_time='2020-01-01 00:00'

mkdir -p "$scratch"
work=$(mktemp -d "$scratch/precompiled.XXXXXX")
trap 'rm -rf "$work"' EXIT
build=$work/build
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The folder the compiler takes <asm/errno.h> from, copied.
asm=$(printf '#include <asm/errno.h>\n' | "$compiler" -x c++ -M - | tr -s ' \\' '\n\n' | grep '/asm/errno\.h$' | head -n 1)
[ -n "$asm" ] || fail "the compiler does not find <asm/errno.h>"
mkdir -p "$work/include"
cp -R "$(dirname "$asm")" "$work/include/asm"
header=$work/include/asm/errno.h

"$cmake" -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
    -DBUILD_TESTING=OFF -DCORVANE_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS=-isystem $work/include" >"$work/configure.log" ||
    { cat "$work/configure.log" >&2; fail "configuring failed"; }

build_platform() {
    touch "$work/started"
    "$cmake" --build "$build" --target corvane_platform -j "$jobs" >"$work/build.log" 2>&1 ||
        { cat "$work/build.log" >&2; fail "building the platform library $1 failed"; }
}
# The files of <kind> (pch: the precompiled headers, o: the library's objects) the last build left alone.
left_alone() {
    case $1 in
    pch) find "$build" -name '*.pch' ! -newer "$work/started" ;;
    o) find "$build/src/platform" -name '*.cpp.o' ! -newer "$work/started" ;;
    esac
}

build_platform "at first"
[ -n "$(find "$build" -name '*.pch')" ] || fail "nothing was precompiled (is the compiler Clang?)"
ninja -C "$build" -t deps | grep -F -- "$header" >/dev/null || fail "the build does not read the copied headers"

# The same content with an older time, as a reinstalled package leaves it. The objects go, as after a
# change to every source.
find "$work/include/asm" -exec touch -h -d "$old_time" {} +
find "$build/src/platform" -name '*.cpp.o' -delete
build_platform "after the headers got an older time"
[ -n "$(left_alone pch)" ] || fail "the precompiled headers were built again although no content changed"

# Another content of the same size (quotes for angle brackets, which finds the same file) with an older
# time, as an upgraded package leaves it: neither the time nor the size tells, only the content.
cp "$header" "$work/errno.h.old"
sed -i 's|^#include <asm-generic/errno\.h>$|#include "asm-generic/errno.h"|' "$header"
! cmp -s "$header" "$work/errno.h.old" || fail "could not change $header"
touch -d "$old_time" "$header"
build_platform "after a header's content changed"
[ -z "$(left_alone pch)" ] || fail "the precompiled headers were not built again after a header's content changed"
[ -z "$(left_alone o)" ] || fail "the platform library was not compiled again after a header's content changed"
echo "PASS"
