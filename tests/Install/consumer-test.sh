#!/usr/bin/env bash
# Installs the built project into a temporary prefix, then builds a small program against the
# installed tree twice, through the CMake package and through pkg-config, and runs both.
# Arguments: the build folder, the C++ compiler, and the sanitizers the build uses (may be empty).
set -euo pipefail
build=$1 cxx=$2 sanitize=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/qeldef"

# Libraries built with sanitizers need them in the consumer's link as well.
flags=${sanitize:+-fsanitize=$sanitize}
cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake" >/dev/null
[ "$("$work/cmake/consumer" "$work/levels-cmake")" = "Äpfel" ]

pc_dir=$(dirname "$(find "$work/prefix" -name qeldefinition.pc)")
# shellcheck disable=SC2046 # the flags are meant to split
"$cxx" -std=c++20 $flags "$here/consumer/Consumer.cpp" -o "$work/consumer-pc" \
    $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs qeldefinition)
[ "$("$work/consumer-pc" "$work/levels-pc")" = "Äpfel" ]
echo "installed tree usable through CMake and pkg-config"
