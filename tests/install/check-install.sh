#!/bin/sh
# Installs the build into a staging root (DESTDIR) and checks the tree an installed client relies on.
# Arguments: cmake, build folder, source folder, program folder (below the prefix), polkit actions folder,
# polkit action id, 1 when the upgrader is built, folder of commands and folder of shared data (both below
# the prefix).
set -eu
cmake=$1 build=$2 source=$3 program_dir=$4 actions_dir=$5 action=$6 with_upgrader=$7 bin_dir=$8 data_dir=$9

prefix=/opt/corvane-check
stage=$(mktemp -d "${TMPDIR:-/tmp}/corvane-install.XXXXXX")
# Short, because the control socket's path beside the result is.
results=$(mktemp -d /tmp/corvane-results.XXXXXX)
client=
trap '[ -z "$client" ] || kill "$client" 2>/dev/null; rm -rf "$stage" "$results"' EXIT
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

# The installed dialler runs and writes its result (a refused command line) into the control folder of the
# user who ran it, under the control root it is told to use.
env -u SUDO_UID -u PKEXEC_UID CORVANE_TUNNEL_DIR="$results" "$programs/wendrel" >/dev/null 2>&1 ||
    fail "the installed wendrel did not write its result"
result=$results/$(id -u)/ozvpn.data
grep -q '<ozvpnerrcode>-3</ozvpnerrcode>' "$result" 2>/dev/null ||
    fail "the installed wendrel wrote no result for a refused command line"
[ "$(stat -c %a "$results/$(id -u)" 2>/dev/null)" = 700 ] || fail "the result's folder is not the user's alone"

# No shared folder: the result is the dialling user's alone.
[ ! -e "$root/var/lib/corvane" ] || fail "a shared folder /var/lib/corvane is installed"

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

# The command on PATH leads to the client.
command_path=$prefix/$bin_dir/corvane
if [ -x "$root$command_path" ] && [ ! -d "$root$command_path" ]; then
    [ "$(readlink -f "$root$command_path")" = "$(readlink -f "$programs/Corvane")" ] ||
        fail "$command_path does not lead to $prefix/$program_dir/Corvane"
else
    fail "no command $command_path"
fi

# The application menu's entry: valid, named as the client's window, with the program's icon, and it
# starts the command.
entry=$root$prefix/$data_dir/applications/corvane.desktop
entry_key() {
    sed -n '/^\[Desktop Entry\]$/,/^\[/{s/^'"$1"'=//p}' "$entry"
}
exec_program=
if [ -f "$entry" ]; then
    if command -v desktop-file-validate >/dev/null 2>&1; then
        complaints=$(desktop-file-validate "$entry" 2>&1) || true
        [ -z "$complaints" ] || fail "the menu entry does not validate: $complaints"
    fi
    [ "$(grep -v -e '^#' -e '^$' "$entry" | head -n 1)" = '[Desktop Entry]' ] ||
        fail "the menu entry does not begin with its [Desktop Entry] group"
    [ "$(entry_key Type)" = Application ] || fail "the menu entry is not of type Application"
    [ "$(entry_key Name)" = 'Velmar云桌面客户端' ] || fail "the menu entry is named [$(entry_key Name)]"
    [ "$(entry_key Terminal)" = false ] || fail "the menu entry asks for a terminal"
    [ "$(entry_key NoDisplay)" != true ] && [ "$(entry_key Hidden)" != true ] ||
        fail "the menu entry is hidden"
    [ "$(stat -c %a "$entry")" = 644 ] || fail "the menu entry is not mode 644"
    icon=$(entry_key Icon)
    case $icon in
    '') fail "the menu entry has no icon" ;;
    /*) icon_file=$root$icon ;;
    *) icon_file=$root$prefix/$data_dir/icons/hicolor/64x64/apps/$icon.png ;;
    esac
    [ -z "$icon" ] || cmp -s "$source/resources/icons/corvane.png" "$icon_file" ||
        fail "the menu entry's icon $icon is not the program's icon"
    # The program of the Exec line: its first word, unquoted.
    exec_line=$(entry_key Exec)
    exec_program=$(printf '%s\n' "$exec_line" | sed -e 's/ .*//' -e 's/^"\(.*\)"$/\1/')
    [ "$exec_program" = "$command_path" ] || fail "the menu entry runs [$exec_line], not $command_path"
else
    fail "no menu entry $prefix/$data_dir/applications/corvane.desktop"
fi

# Started as the menu entry starts it, from another folder and with a home of its own, the client runs from
# its program folder: it opens the organisation's branding file there. That file is a pipe here, so the
# writer below gets through only once the client opens it (or gives up after a minute).
if [ -n "$exec_program" ] && [ -x "$root$exec_program" ]; then
    run=$stage/run
    mkdir -p "$run/home" "$run/tmp" "$run/runtime" "$run/config" "$run/data" "$run/cache" "$run/tunnel"
    chmod 700 "$run/runtime"
    mkfifo "$programs/cfg.ini"
    (cd "$run" && exec env -i PATH="$PATH" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen HOME="$run/home" \
        TMPDIR="$run/tmp" XDG_RUNTIME_DIR="$run/runtime" XDG_CONFIG_HOME="$run/config" \
        XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache" XDG_DESKTOP_DIR="$run/home" \
        CORVANE_TUNNEL_DIR="$run/tunnel" "$root$exec_program" >"$run/output" 2>&1) &
    client=$!
    if timeout 60 sh -c 'printf "[Organization]\r\nName=Velmar\r\n" >"$1"' sh "$programs/cfg.ini"; then
        [ "$(readlink -f "/proc/$client/exe")" = "$(readlink -f "$programs/Corvane")" ] ||
            fail "the command did not start $prefix/$program_dir/Corvane"
    else
        fail "the client started by the menu entry did not read cfg.ini in its program folder: $(cat "$run/output")"
    fi
    kill "$client" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
    client=
    rm -f "$programs/cfg.ini"
fi

# Nothing lands outside the program folder, polkit's folder and the command, menu entry and icon.
stray=$(cd "$root" && find . ! -type d | grep -v -e "^\.$prefix/$program_dir/" -e "^\.$actions_dir/" \
    -e "^\.$command_path\$" -e "^\.$prefix/$data_dir/applications/corvane\.desktop\$" \
    -e "^\.$prefix/$data_dir/icons/hicolor/64x64/apps/corvane\.png\$" || true)
[ -z "$stray" ] || fail "installed outside the expected places: $stray"

if [ "$failures" -ne 0 ]; then
    echo "$output" >&2
    exit 1
fi
echo "install tree checked: $prefix/$program_dir, $command_path, the menu entry, $actions_dir/$action.policy"
