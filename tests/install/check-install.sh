#!/bin/sh
# Installs the build into a staging root (DESTDIR) and checks the tree an installed client relies on.
# Arguments: cmake, build folder, source folder, program folder (below the prefix), polkit actions folder,
# polkit action id, group of the shared folder, 1 when the upgrader is built.
set -eu
cmake=$1 build=$2 source=$3 program_dir=$4 actions_dir=$5 action=$6 group=$7 with_upgrader=$8

prefix=/opt/corvane-check
stage=$(mktemp -d "${TMPDIR:-/tmp}/corvane-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
root=$stage/root
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! output=$(DESTDIR=$root "$cmake" --install "$build" --prefix "$prefix" 2>&1); then
    echo "$output" >&2
    echo "FAIL: cmake --install failed" >&2
    exit 1
fi

# One program folder: the programs and what they read beside themselves, nothing else.
programs=$root$prefix/$program_dir
expected="Corvane wendrel wendrel.ovpn"
[ "$with_upgrader" = 1 ] && expected="$expected Quillet"
for file in "$source"/resources/rdp/*.rdp "$source"/resources/icons/*.png; do
    expected="$expected $(basename "$file")"
done
want=$(printf '%s\n' $expected | sort)
have=$(ls -A "$programs" 2>/dev/null | sort)
[ "$have" = "$want" ] || fail "program folder holds [$(echo $have)], expected [$(echo $want)]"
for program in Corvane wendrel Quillet; do
    case " $expected " in *" $program "*) [ -f "$programs/$program" ] && [ -x "$programs/$program" ] ||
        fail "$program is not an executable file in the program folder" ;;
    esac
done
cmp -s "$source/src/dialler/wendrel.ovpn" "$programs/wendrel.ovpn" || fail "wendrel.ovpn differs from its source"
for file in "$source"/resources/rdp/*.rdp "$source"/resources/icons/*.png; do
    cmp -s "$file" "$programs/$(basename "$file")" || fail "$(basename "$file") differs from its source"
done

# The installed dialler runs and writes its result (a refused command line) where it is told to.
results=$stage/results
mkdir "$results"
env -u SUDO_UID -u PKEXEC_UID CORVANE_COMMON_APPDATA="$results" "$programs/wendrel" >/dev/null 2>&1 ||
    fail "the installed wendrel did not write its result"
grep -q '<ozvpnerrcode>-3</ozvpnerrcode>' "$results/ozvpn.data" 2>/dev/null ||
    fail "the installed wendrel wrote no result for a refused command line"

# The shared folder of the dial result: root and the group only, set-group-id.
shared=$root/var/lib/corvane
if [ -d "$shared" ]; then
    mode=$(stat -c %a "$shared")
    [ "$mode" = 2770 ] || fail "shared folder has mode $mode, expected 2770"
    if getent group "$group" >/dev/null 2>&1; then
        [ "$(stat -c %G "$shared")" = "$group" ] || fail "shared folder does not belong to the group $group"
    fi
else
    fail "no shared folder /var/lib/corvane"
fi

# The polkit action names the installed dialler and speaks the client's language.
policy=$root$actions_dir/$action.policy
if [ -f "$policy" ]; then
    grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$prefix/$program_dir/wendrel</annotate>" \
        "$policy" || fail "the polkit action does not name $prefix/$program_dir/wendrel"
    grep -q "<action id=\"$action\">" "$policy" || fail "the polkit action is not $action"
    grep -q '<message>建立外网连接需要管理员权限，请验证身份</message>' "$policy" ||
        fail "the polkit action has no Chinese message"
    grep -q '<allow_any>no</allow_any>' "$policy" || fail "the polkit action lets anyone in"
    [ "$(stat -c %a "$policy")" = 644 ] || fail "the polkit action is not mode 644"
    if command -v xmllint >/dev/null 2>&1; then
        xmllint --noout --nonet "$policy" 2>/dev/null || fail "the polkit action is not well-formed XML"
    fi
else
    fail "no polkit action $actions_dir/$action.policy"
fi

# Nothing lands outside the program folder, the shared folder and polkit's folder.
stray=$(cd "$root" && find . ! -type d | grep -v -e "^\.$prefix/$program_dir/" -e "^\.$actions_dir/" || true)
[ -z "$stray" ] || fail "installed outside the expected places: $stray"

if [ "$failures" -ne 0 ]; then
    echo "$output" >&2
    exit 1
fi
echo "install tree checked: $prefix/$program_dir, /var/lib/corvane, $actions_dir/$action.policy"
