#!/usr/bin/env bash
# Runs a command on the terminal `script` made for it, and ends only once Wine's console host has
# let go of that terminal. The console host writes the program's output, and it outlives the
# program; `script` stops reading 10 ms after its own child ends, so a child that ended with the
# program could lose what the console host writes last.
# Usage: on-console.sh COMMAND...
set -uo pipefail
"$@"
status=$?

# The controlling terminal's number of process $1, as /proc/PID/stat gives it after the name.
terminal_of() {
    local stat
    read -r stat <"/proc/$1/stat" 2>/dev/null || return 1
    read -r _ _ _ _ REPLY _ <<<"${stat##*) }"
}
terminal_of $$
ours=$REPLY
console_host_holds() {
    local dir name
    for dir in /proc/[0-9]*; do
        read -r name <"$dir/comm" 2>/dev/null || continue
        [ "$name" = conhost.exe ] && terminal_of "${dir#/proc/}" && [ "$REPLY" = "$ours" ] &&
            return 0
    done
    return 1
}
for _ in $(seq 200); do
    console_host_holds || break
    sleep 0.05
done
# The last bytes pass through the kernel to `script` while this child still runs.
sleep 0.1
exit "$status"
