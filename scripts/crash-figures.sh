#!/usr/bin/env bash
# The figures of the two-level crash harnesses in docs/reliability.md: 500 kills of a writer
# that moves an item between the user and the project level, with SIGKILL on Linux and with
# TerminateProcess under Wine, each followed by a reader and the next writer, which must find
# the item at exactly one level. Runs the tests of an existing build: the plain preset's (and,
# where Wine runs, the windows preset's); QEL_CRASH_TRIALS overrides the 500.
set -euo pipefail
cd "$(dirname "$0")/.."
export QEL_CRASH_TRIALS=${QEL_CRASH_TRIALS:-500}
build/test-plain/tests/crash_tests --gtest_filter='CrashTest.KilledMoversLeaveTheItemAtOneLevel' |
    grep 'crash harness'
if [ -x "${QEL_WINE:-/usr/lib/wine/wine64}" ] && [ -d build/windows ]; then
    ctest --preset windows -R 'Win32CrashTest.TerminatedMoversLeaveTheItemAtOneLevel' -V |
        grep -o 'two-level crash harness.*'
else
    echo "under Wine: NOT RUN (no Wine for x86-64 programs here, or no windows build)" >&2
    exit 3
fi
