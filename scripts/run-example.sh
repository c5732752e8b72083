#!/usr/bin/env bash
# Installs what is missing, builds qeldef (Release, in build/example: the `example` preset) and
# shows the example suite under examples/: the merged tree of the definition that has items at all
# three levels, then a few items with the level each comes from. Only reads the examples; nothing
# in the repository changes. With `ui`, opens the editor on a copy of them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# Building qeldef needs the compiler, CMake, Ninja, pugixml, CLI11, nlohmann-json and
# cpp-httplib (found through pkg-config) only.
qel_install_dependencies build

cmake --preset example >/dev/null
cmake --build --preset example

# `scripts/run-example.sh ui [OPTION...]`: the editor in the browser, on a copy of the examples
# in a temporary folder, so that its edits leave the repository as it is.
if [ "${1:-}" = ui ]; then
    copy=$(mktemp -d)
    cp -r examples/. "$copy"
    echo "The editor works on a copy of the examples in $copy"
    exec build/example/tools/qeldef/qeldef --system "$copy/system" --user "$copy/user" \
        --project "$copy/project" ui colours "${@:2}"
fi

qeldef() {
    build/example/tools/qeldef/qeldef --system examples/system --user examples/user \
        --project examples/project "$@"
}
echo
echo "\$ qeldef show colours"
qeldef show colours
echo
echo "\$ qeldef get colours red teal orange indigo"
qeldef get colours red teal orange indigo
