#!/usr/bin/env bash
# Installs the built project into a temporary prefix and checks the installed tree
# (check-installed.sh). Before that, an install from a build folder that is configured but not
# built must stop before it copies anything.
# Arguments: the build folder, the C++ compiler, the sanitizers the build uses (may be empty),
# and the public headers as CMake lists them (separated by `;`).
set -euo pipefail
build=$1 cxx=$2 sanitize=${3:-} public=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# (Configured with a suffix of its own, which replaces the commit in the version; a suffix that
# is not one is refused.)
cmake -S "$here/../.." -B "$work/unbuilt" -G Ninja -DBUILD_TESTING=OFF -DQEL_BRIDGE=OFF \
    -DQEL_BENCHMARKS=OFF -DQEL_VERSION_SUFFIX=-rc.1 >/dev/null
grep -qF "kVersion[] = \"$(cat "$here/../../VERSION")-rc.1\";" "$work/unbuilt/generated/QelVersion.h"
if cmake -S "$here/../.." -B "$work/bad-suffix" -G Ninja -DBUILD_TESTING=OFF -DQEL_BRIDGE=OFF \
    -DQEL_BENCHMARKS=OFF "-DQEL_VERSION_SUFFIX=rc 1" >/dev/null 2>&1; then
    echo "a version suffix 'rc 1' was taken" >&2
    exit 1
fi
if cmake --install "$work/unbuilt" --prefix "$work/partial" >"$work/partial.log" 2>&1; then
    echo "an install from an unbuilt tree succeeded" >&2
    exit 1
fi
# CMake wraps the message's lines.
tr -s ' \n' ' ' <"$work/partial.log" | grep -q "is not built: build the project before installing"
if [ -e "$work/partial" ]; then
    echo "an install from an unbuilt tree left files behind:" >&2
    find "$work/partial" >&2
    exit 1
fi

cmake --install "$build" --prefix "$work/prefix" >/dev/null
bash "$here/check-installed.sh" "$work/prefix" "$cxx" "$sanitize" "$public"
