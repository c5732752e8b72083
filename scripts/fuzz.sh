#!/usr/bin/env bash
# Builds the libFuzzer targets in build/fuzz (the `fuzz` preset) with clang 16 (clang 14 cannot compile
# std::source_location), AddressSanitizer and UndefinedBehaviorSanitizer, and runs each for
# SECONDS seconds (default 60), one after the other:
#   scripts/fuzz.sh [SECONDS]
# Each run starts from the seed corpus in fuzz/corpus/<target>/ plus what earlier runs found
# (kept in build/fuzz/corpus/<target>/). An input that shows a fault is written to
# build/fuzz/artifacts/ and the script fails; keep it in fuzz/corpus/<target>/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qel_install_dependencies build fuzz

seconds=${1:-60}
dir=build/fuzz
echo "== fuzz build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

mkdir -p "$dir/artifacts"
for target in document utf admin merge; do
    echo "== fuzz $target for ${seconds}s"
    mkdir -p "$dir/corpus/$target"
    log="$dir/fuzz_$target.log"
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target-" \
        "$dir/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "fuzz $target found a fault; the input is in $dir/artifacts/" >&2
        exit 1
    fi
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|cov: ' "$log" | tail -n 3
done
echo "Fuzzing found no fault."
