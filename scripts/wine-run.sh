#!/usr/bin/env bash
# Runs a Windows program under Wine: the emulator of the Windows cross builds, through which
# CTest runs every test there. The loader follows the program's machine type: wine64 for x86-64
# programs, Wine's 32-bit loader (wine, from Debian's i386 package wine32) for x86 ones;
# QEL_WINE names another loader for either. The Wine prefix is the build's own (QEL_WINEPREFIX,
# else build/windows/wine, or build/windows-x86/wine for x86 programs, since a prefix that the
# 32-bit loader made is one for 32-bit programs only), never the user's. Exits 125 with a message where Wine cannot run
# the program (an arm64 machine, or that loader not installed), so that no test counts as
# passed there.
set -euo pipefail

# The machine field of a PE image: two bytes after the "PE\0\0" signature, whose offset the
# four bytes at 0x3c hold.
pe_machine() {
    local offset
    offset=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
    [ -n "$offset" ] && od -An -tx2 -j$((offset + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}

case $(pe_machine "${1:-}" || true) in
    014c) wine=${QEL_WINE:-/usr/lib/wine/wine} kind="x86 (32-bit)" package=wine32:i386
        build=windows-x86 ;;
    *) wine=${QEL_WINE:-/usr/lib/wine/wine64} kind=x86-64 package=wine64 build=windows ;;
esac
if [ "$(uname -m)" != x86_64 ] || [ ! -x "$wine" ]; then
    echo "cannot run $kind Windows programs here: Wine runs them on x86-64 machines only," \
        "with $package installed ($(uname -m), ${wine} $([ -x "$wine" ] && echo present ||
            echo missing))" >&2
    exit 125
fi
export WINEPREFIX=${QEL_WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build/$build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# Wine names Unix files, and talks to a terminal, in the charset of the Unix locale; Windows
# names are Unicode, so the programs run in a UTF-8 locale whatever the caller's is.
export LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
exec "$wine" "$@"
