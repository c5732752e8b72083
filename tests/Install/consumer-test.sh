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

# The manual page is found through MANPATH, and the bash completion completes commands.
page=$(MANPATH="$work/prefix/share/man" man -w qeldef)
[ "$page" = "$work/prefix/share/man/man1/qeldef.1" ]
MANPATH="$work/prefix/share/man" MANPAGER=cat man qeldef 2>/dev/null | grep -q "qeldef get"
completion="$work/prefix/share/bash-completion/completions/qeldef"
[ "$(PATH="$work/prefix/bin:$PATH" bash -c 'source "$1"; COMP_WORDS=(qeldef sh); COMP_CWORD=1;
    _qeldef; echo "${COMPREPLY[*]}"' _ "$completion")" = show ]

# Libraries built with sanitizers need them in the consumer's link as well.
flags=${sanitize:+-fsanitize=$sanitize}
cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake" >/dev/null
[ "$("$work/cmake/consumer" "$work/levels-cmake")" = "Äpfel" ]

# The README's library example, as it stands there, built with nothing but the package and run
# on a copy of the example suite.
mkdir -p "$work/readme"
awk '/^## Using the library/ { section = 1 } section && /^```cpp/ { take = 1; next }
     take && /^```/ { exit } take' "$here/../../README.md" > "$work/readme/Example.cpp"
cat > "$work/readme/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(ReadmeExample LANGUAGES CXX)
find_package(QelDefinition CONFIG REQUIRED)
add_executable(example Example.cpp)
target_link_libraries(example PRIVATE QelDefinition::QelDefinition)
CMAKE
cmake -S "$work/readme" -B "$work/readme/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/readme/build" >/dev/null
cp -r "$here/../../examples" "$work/suite"
listed=$(QEL_SYSTEM_DIR="$work/suite/system" QEL_USER_DIRS="$work/suite/user" \
    QEL_PROJECT_DIR="$work/suite/project" "$work/readme/build/example")
[ "$listed" = "$(printf 'colours: 3 levels\nshortcuts: 2 levels\nunits: 2 levels\nSignalrot')" ]

pc_dir=$(dirname "$(find "$work/prefix" -name qeldefinition.pc)")
# shellcheck disable=SC2046 # the flags are meant to split
"$cxx" -std=c++20 $flags "$here/consumer/Consumer.cpp" -o "$work/consumer-pc" \
    $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs qeldefinition)
[ "$("$work/consumer-pc" "$work/levels-pc")" = "Äpfel" ]

# One version number: the tool's, the CMake package's and the pkg-config file's.
version=$("$work/prefix/bin/qeldef" --version)
version=${version#qeldef }
[ "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --modversion qeldefinition)" = "$version" ]
grep -q "set(PACKAGE_VERSION \"$version\")" \
    "$(find "$work/prefix" -name QelDefinitionConfigVersion.cmake)"
echo "installed tree usable through CMake and pkg-config"
