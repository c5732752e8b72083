#!/usr/bin/env bash
# Checks an installed tree: the tool with its manual page, completion and licences, a small program built
# against the libraries twice, through the CMake package and through pkg-config, and the README's
# library example, all run; the public headers, each compiled alone; nothing installed beyond
# them and what they include; one version everywhere. With the prefix /usr (the Debian packages)
# the programs are built with no path given, as a user of the packages builds them.
# Arguments: the prefix, the C++ compiler, the sanitizers the libraries were built with (may be
# empty), and the public headers as CMake lists them (`;`-separated; empty: not compared).
set -euo pipefail
prefix=$1 cxx=$2 sanitize=${3:-} public_cmake=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "$*" >&2
    exit 1
}

if [ "$prefix" = /usr ]; then
    cmake_prefix=() pc_env=() man_env=()
else
    pc_dir=$(dirname "$(find "$prefix" -name qeldefinition.pc)")
    cmake_prefix=(-DCMAKE_PREFIX_PATH="$prefix") pc_env=(PKG_CONFIG_PATH="$pc_dir")
    man_env=(MANPATH="$prefix/share/man")
fi
test -x "$prefix/bin/qeldef"

# The manual page is found through MANPATH, and the bash completion completes commands.
page=$(env "${man_env[@]}" man -w qeldef)
[ "$page" = "$prefix/share/man/man1/qeldef.1.gz" ] || fail "man finds $page"
env "${man_env[@]}" MANPAGER=cat man qeldef 2>/dev/null | grep -q "qeldef get"
completion="$prefix/share/bash-completion/completions/qeldef"
[ "$(PATH="$prefix/bin:$PATH" bash -c 'source "$1"; COMP_WORDS=(qeldef sh); COMP_CWORD=1;
    _qeldef; echo "${COMPREPLY[*]}"' _ "$completion")" = show ]

# The licences: the project's, and those of the code compiled into the tool.
grep -q "^MIT License" "$prefix/share/doc/qeldef/LICENSE"
grep -q "^MIT License" "$prefix/share/doc/libqeldefinition-dev/LICENSE"
for name in CLI11 nlohmann-json; do
    grep -q "^Upstream-Name: $name" "$prefix/share/doc/qeldef/THIRD-PARTY-NOTICES" ||
        fail "the tool's notices lack the licence of $name"
done

# Libraries built with sanitizers need them in the consumer's link as well.
flags=${sanitize:+-fsanitize=$sanitize}
cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    "${cmake_prefix[@]}" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake" >/dev/null
[ "$("$work/cmake/consumer" "$work/levels-cmake")" = "Äpfel" ]

# The README's library example, as it stands there, built with nothing but the package and run
# on a copy of the example suite.
mkdir -p "$work/readme"
awk '/^## Using the library/ { section = 1 } section && /^```cpp/ { take = 1; next }
     take && /^```/ { exit } take' "$root/README.md" > "$work/readme/Example.cpp"
cat > "$work/readme/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(ReadmeExample LANGUAGES CXX)
find_package(QelDefinition CONFIG REQUIRED)
add_executable(example Example.cpp)
target_link_libraries(example PRIVATE QelDefinition::QelDefinition)
CMAKE
cmake -S "$work/readme" -B "$work/readme/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    "${cmake_prefix[@]}" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/readme/build" >/dev/null
cp -r "$root/examples" "$work/suite"
listed=$(QEL_SYSTEM_DIR="$work/suite/system" QEL_USER_DIRS="$work/suite/user" \
    QEL_PROJECT_DIR="$work/suite/project" "$work/readme/build/example")
[ "$listed" = "$(printf 'colours: 3 levels\nshortcuts: 2 levels\nunits: 2 levels\nSignalrot')" ]

# pkg-config gives every flag, the language standard included: the compiler's default
# standard is older than the headers need.
pc_flags=$(env "${pc_env[@]}" pkg-config --cflags qeldefinition)
# shellcheck disable=SC2046,SC2086 # the flags are meant to split
"$cxx" $flags "$here/consumer/Consumer.cpp" -o "$work/consumer-pc" \
    $(env "${pc_env[@]}" pkg-config --cflags --libs qeldefinition)
[ "$("$work/consumer-pc" "$work/levels-pc")" = "Äpfel" ]

# The public headers are those docs/Installing.md names (and CMake lists); each compiles on its
# own with the pkg-config flags alone. Every other installed header is one that an installed
# header includes, and the page names those too.
section() {
    awk -v title="$1" '/^## / { take = ($0 == "## " title) } take' "$root/docs/Installing.md"
}
public=$(section "Public headers" | awk -F'`' '/^\| `[^`]*\.h` \| / { print $2 }' | sort)
included=$(section "Public headers" | awk -F'`' '/^\| `[^`]*\.h` \|$/ { print $2 }' | sort)
[ -n "$public" ] && [ -n "$included" ] || fail "docs/Installing.md lists no headers"
if [ -n "$public_cmake" ]; then
    [ "$public" = "$(tr ';' '\n' <<<"$public_cmake" | sort)" ] ||
        fail "docs/Installing.md and QEL_PUBLIC_HEADERS name different public headers"
fi
include_dir=$prefix/include/qel
installed=$(cd "$include_dir" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$(sort <<<"$public"$'\n'"$included")" ] ||
    fail "installed headers differ from those docs/Installing.md names:
$(diff <(sort <<<"$public"$'\n'"$included") <(echo "$installed") || true)"
reached=$(cd "$include_dir" && sed -n 's/^#include "\([^"]*\)".*/\1/p' $installed | sort -u)
for header in $included; do
    grep -qx "$header" <<<"$reached" || fail "$header is installed but no installed header includes it"
done
for header in $public; do
    # shellcheck disable=SC2086 # the flags are meant to split
    echo "#include \"$header\"" | "$cxx" $pc_flags -x c++ -fsyntax-only -Werror -Wall - ||
        fail "$header does not compile on its own with the pkg-config flags"
done

# One version: the tool's, the pkg-config file's, and the CMake package's release number; the
# release number is the file VERSION's, and in a git checkout a build of a commit that is not a
# release names that commit.
version=$("$prefix/bin/qeldef" --version)
version=${version#qeldef }
[ "$(env "${pc_env[@]}" pkg-config --modversion qeldefinition)" = "$version" ]
release=$(cat "$root/VERSION")
grep -q "set(PACKAGE_VERSION \"$release\")" \
    "$(find "$prefix" -name QelDefinitionConfigVersion.cmake)"
case $version in
    "$release" | "$release"-*) ;;
    *) fail "version $version is not of release $release" ;;
esac
if commit=$(git -C "$root" rev-parse --short=12 HEAD 2>/dev/null) &&
    ! git -C "$root" tag --points-at HEAD | grep -qx "v$release"; then
    [ "$version" = "$release-dev.$(git -C "$root" rev-list --count HEAD).g$commit" ] ||
        fail "version $version does not name the commit $commit (a build older than the commit?)"
fi
echo "installed tree usable through CMake and pkg-config"
