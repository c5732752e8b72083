#!/usr/bin/env bash
# qeldef.exe on a console and on a pipe, under Wine: `script` gives the program a terminal, which
# Wine turns into a Windows console. On the console the text must come through the wide writes
# whole (non-ASCII names and arguments, as UTF-16 and back) and `show` is coloured through
# virtual-terminal sequences; on a pipe the same text arrives as UTF-8 bytes without colours.
# Ctrl+C typed on the console ends `watch`.
# Usage: console-test.sh WINE_RUN QELDEF_EXE
set -euo pipefail
# The texts below are UTF-8, and printf %q quotes them for `script`'s shell only in a UTF-8
# locale.
export LC_ALL=C.UTF-8
wine_run=$1
qeldef=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/sys/Resources/Definitions" "$root/user/Definitions" "$root/project/Definitions"
cat >"$root/sys/Resources/Definitions/farben.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<definition id="farben" name="Farben">
<item id="rot" name="Röt ✓ 日本" description="Größe"/>
</definition>
EOF
windows_path() { echo "Z:${1//\//\\}"; }
export QEL_SYSTEM_DIR QEL_USER_DIRS QEL_PROJECT_DIR
QEL_SYSTEM_DIR=$(windows_path "$root/sys")
QEL_USER_DIRS=$(windows_path "$root/user")
QEL_PROJECT_DIR=$(windows_path "$root/project")
unset NO_COLOR
export TERM=xterm

failures=0
fail() {
    echo "FAILED: $1" >&2
    failures=$((failures + 1))
}
# Runs qeldef.exe with the given arguments on a console; its output, line ends made Unix ones.
# on-console.sh waits for Wine's console host to finish writing before `script` stops reading.
on_console() {
    local command
    command=$(printf '%q ' exec bash "$here/on-console.sh" "$wine_run" "$qeldef" "$@")
    timeout 120 script -qec "$command" /dev/null </dev/null | tr -d '\r'
}
on_pipe() { timeout 120 "$wine_run" "$qeldef" "$@" </dev/null | cat; }
escape=$'\e'

shown=$(on_console show farben) || fail "show on a console ended with $?"
grep -qF 'rot  Röt ✓ 日本 — Größe' <<<"$shown" || fail "show on a console lost the text: $shown"
grep -qF "${escape}[34m" <<<"$shown" || fail "show on a console is not coloured: $shown"

shown=$(on_console show farben --color=never) || fail "show --color=never ended with $?"
grep -qF 'Röt ✓ 日本' <<<"$shown" || fail "show --color=never lost the text: $shown"
if grep -qF "${escape}[34m" <<<"$shown"; then fail "show --color=never is coloured"; fi

shown=$(on_pipe show farben) || fail "show on a pipe ended with $?"
grep -qF 'rot  Röt ✓ 日本 — Größe' <<<"$shown" || fail "show on a pipe lost the text: $shown"
if grep -qF "$escape" <<<"$shown"; then fail "show on a pipe holds escape sequences: $shown"; fi

# Arguments come in as UTF-16 and reach the document as UTF-8.
on_console set farben grün --name 'Grün ✓ 緑' --level user >/dev/null ||
    fail "set from a console ended with $?"
grep -qF 'id="grün" name="Grün ✓ 緑"' "$root/user/Definitions/farben.xml" ||
    fail "set from a console stored other text: $(cat "$root/user/Definitions/farben.xml")"
got=$(on_console get farben grün) || fail "get on a console ended with $?"
grep -qF 'Grün ✓ 緑' <<<"$got" || fail "get on a console lost the text: $got"

# Ctrl+C on the console ends a watch cleanly (the typed character becomes the console's control
# event). It is typed once the watch says it is watching, as `script` writes it to its log at
# once (-f); the timeouts only keep a failure from hanging. `script` starts its command through
# $SHELL, and dash, unlike bash, dies of a typed Ctrl+C while it waits for its child: `exec` puts
# Wine in the shell's place.
status=0
timeout 90 script -qefc "$(printf '%q ' exec "$wine_run" "$qeldef" watch farben)" "$root/watch.log" \
    < <(exec 2>/dev/null
        for _ in $(seq 600); do
            grep -qF 'interrupt to end' "$root/watch.log" && break
            sleep 0.1
        done
        printf '\003'
        exec sleep 60) >/dev/null || status=$?
watched=$(tr -d '\r' <"$root/watch.log")
grep -qF 'watching' <<<"$watched" || fail "watch did not start: $watched"
[ "$status" -eq 0 ] || fail "watch did not end with 0 on Ctrl+C (status $status): $watched"

[ "$failures" -eq 0 ]
