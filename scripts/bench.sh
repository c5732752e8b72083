#!/usr/bin/env bash
# Builds the benchmarks in a Release build (build/bench), runs every scenario beside its floor
# and ends with a table of each ratio against its target and the bytes per item by structure;
# the rows of the managed facade come last. The picture of how the costs grow with the size goes
# to docs/benchmarks-growth.svg (gnuplot). Extra arguments go to the native benchmark program, for example
# --benchmark_filter='query'. The generated documents live in build/bench/data while the run
# lasts.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qel_install_dependencies

dir=build/bench
data="$PWD/$dir/data"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=ON -DQEL_BENCHMARKS=ON \
    -DQEL_BRIDGE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j 8 --target qel_bench qel_facade_bench
mkdir -p "$data"
# Repetitions of the scenarios run in random order, so that a slow spell of the machine does not
# fall on one side of a ratio only.
QEL_BENCH_DIR="$data" QEL_BENCH_SERIES="$dir/growth.tsv" "$dir/bench/qel_bench" \
    --benchmark_enable_random_interleaving=true --benchmark_color=false "$@"
gnuplot -e "series='$dir/growth.tsv'; output='docs/benchmarks-growth.svg'" scripts/growth.gnuplot

# The managed facade, in a process of its own with level folders of its own.
levels="$data/facade"
rm -rf "$levels"
mkdir -p "$levels/system" "$levels/user/Definitions" "$levels/project/Definitions"
QEL_SYSTEM_DIR="$levels/system" QEL_USER_DIRS="$levels/user" QEL_PROJECT_DIR="$levels/project" \
    mono "$dir/Bridge/Definition/bin/FacadeBench.exe" 100000 30
rm -rf "$levels"
