#!/usr/bin/env bash
# Installs what is missing, builds qeldef (Release, in build/example: the `example` preset) and
# shows the example suite under examples/: the merged tree of the definition that has items at all
# three levels, then a few items with the level each comes from. Only reads the examples; nothing
# in the repository changes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# Building qeldef needs the compiler, CMake, Ninja, pugixml, CLI11 and nlohmann-json only.
qel_install_dependencies build

cmake --preset example >/dev/null
cmake --build --preset example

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
