#!/usr/bin/env bash
# Sets up, builds and runs every test: a plain build, then AddressSanitizer with
# UndefinedBehaviorSanitizer, then ThreadSanitizer for the concurrent paths, then a short run of
# each fuzz target (scripts/fuzz.sh, 60 seconds each). The plain build's tests include the
# managed ones: dotnet test on .NET 10 and, for the .NET Framework 4.8 build, on Mono, the
# example host on both, the NuGet package's contents and a fresh console project using it.
# QEL_TEST_VARIANTS chooses among "plain asan tsan fuzz" (default: all four).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qel_install_dependencies
qel_check_dotnet

jobs=$(nproc)
variants=${QEL_TEST_VARIANTS:-plain asan tsan fuzz}

run_variant() {
    local name=$1 sanitize=$2 filter=$3
    local dir="build/test-$name"
    echo "== $name build"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_WERROR=ON \
        -DQEL_SANITIZE="$sanitize" >/dev/null
    cmake --build "$dir" -j "$jobs"
    echo "== $name tests"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${filter:+-L "$filter"}
}

for variant in $variants; do
    case $variant in
        plain) run_variant plain "" "" ;;
        asan) ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
                  run_variant asan "address,undefined" "" ;;
        tsan) TSAN_OPTIONS=halt_on_error=1 run_variant tsan "thread" "concurrent" ;;
        fuzz) scripts/fuzz.sh 60 ;;
        *) echo "unknown test variant: $variant" >&2; exit 2 ;;
    esac
done
echo "All tests passed."
