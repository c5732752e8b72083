#!/usr/bin/env bash
# Installs what is missing, builds qeldef (Release, in build/example) and shows the example suite
# under examples/: the merged tree of the definition that has items at all three levels, then a
# few items with the level each comes from. Only reads the examples; nothing in the repository
# changes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qel_install_dependencies

cmake -S . -B build/example -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQEL_BENCHMARKS=OFF -DQEL_BRIDGE=OFF >/dev/null
cmake --build build/example --target qeldef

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
