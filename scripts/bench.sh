#!/usr/bin/env bash
# Builds the benchmarks in a Release build (build/bench), runs every scenario beside its floor
# and ends with a table of each ratio against its target. Extra arguments go to the benchmark
# program, for example --benchmark_filter='query'. The generated documents live in
# build/bench/data while the run lasts.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qel_install_dependencies

dir=build/bench
# Warnings are checked by the test builds; at -O3 this compiler warns falsely in system headers.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=OFF -DQEL_BENCHMARKS=ON -DQEL_BRIDGE=OFF \
    -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target qel_bench
mkdir -p "$dir/data"
# Repetitions of the scenarios run in random order, so that a slow spell of the machine does not
# fall on one side of a ratio only.
QEL_BENCH_DIR="$PWD/$dir/data" "$dir/bench/qel_bench" --benchmark_enable_random_interleaving=true \
    --benchmark_color=false "$@"
