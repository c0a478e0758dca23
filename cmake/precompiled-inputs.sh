#!/usr/bin/env bash
# Keeps a precompiled header in step with the content, not the times, of the headers it was built from
# (CorvanePrecompiled.cmake tells why):
#   record <list> <compile command...>  the set's compiler launcher: compiles and, for the precompiled
#                                        header, lists the SHA-256 of every file its depfile names;
#   check <list> <stamp>                 before every build: rewrites <stamp>, which the precompiled header
#                                        includes, when a file on the list changed or the list is missing;
#                                        otherwise <stamp> keeps its time and ninja (restat) builds nothing.
set -uo pipefail

record() {
    local list=$1 depfile= output= previous= argument
    shift
    for argument in "$@"; do
        case $previous in
        -MF) depfile=$argument ;;
        -o) output=$argument ;;
        esac
        previous=$argument
    done
    case $output in
    *.pch | *.gch) ;;
    *) exec "$@" ;;
    esac
    rm -f "$list"
    "$@" || return
    [ -n "$depfile" ] || return 0
    # "target: file file \" lines, with a space, '#' or '$' inside a name escaped.
    sed -e '1s/^[^:]*:[[:space:]]*//' -e 's/\\$//' -e 's/\\ /\x01/g' -e 's/\\#/#/g' -e 's/\$\$/$/g' "$depfile" |
        tr -s ' \t' '\n\n' | sed '/^$/d' | tr '\001' ' ' | tr '\n' '\0' | xargs -0 -r sha256sum -- >"$list.new" &&
        mv -f "$list.new" "$list" || {
        echo "precompiled-inputs.sh: could not list what $output was built from" >&2
        rm -f "$list.new"
        return 1
    }
}

check() {
    local list=$1 stamp=$2
    if [ -f "$stamp" ] && [ -f "$list" ] && sha256sum --check --status --strict "$list" 2>/dev/null; then
        return 0
    fi
    echo "// Rewritten when a header this precompiled header was built from changed its content." >"$stamp"
}

mode=${1:-}
shift || true
case $mode in
record) record "$@" ;;
check) check "$@" ;;
*)
    echo "usage: precompiled-inputs.sh record <list> <compile command...> | check <list> <stamp>" >&2
    exit 2
    ;;
esac
