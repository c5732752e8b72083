#!/usr/bin/env bash
# Runs a Windows program under Wine: the emulator of the Windows cross build, through which
# CTest runs every test there. The Wine prefix is the build's own (QEL_WINEPREFIX, else
# build/windows/wine), never the user's. Exits 125 with a message where Wine cannot run x86-64
# programs (an arm64 machine, or no Wine installed), so that no test counts as passed there.
set -euo pipefail
wine=${QEL_WINE:-/usr/lib/wine/wine64}
if [ "$(uname -m)" != x86_64 ] || [ ! -x "$wine" ]; then
    echo "cannot run Windows programs here: Wine runs x86-64 programs on x86-64 machines only" \
        "($(uname -m), ${wine} $([ -x "$wine" ] && echo present || echo missing))" >&2
    exit 125
fi
export WINEPREFIX=${QEL_WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build/windows/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# Wine names Unix files, and talks to a terminal, in the charset of the Unix locale; Windows
# names are Unicode, so the programs run in a UTF-8 locale whatever the caller's is.
export LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
exec "$wine" "$@"
