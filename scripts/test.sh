#!/usr/bin/env bash
# Sets up, builds and runs every check: the lint pass (scripts/lint.sh) and the compile-time
# check of the lock discipline (scripts/thread-safety.sh), then a plain build, then
# AddressSanitizer with UndefinedBehaviorSanitizer, then ThreadSanitizer for the concurrent
# paths, then a short run of each fuzz target (scripts/fuzz.sh, 60 seconds each). Each build is
# the CMake preset of that name (CMakePresets.json), which asks for the bridge and the
# benchmarks explicitly, so a missing tool fails instead of skipping their tests. The plain
# build's tests include the managed ones: dotnet test on .NET 10 and, for the .NET Framework 4.8
# build, on Mono, the example host on both, the NuGet package's contents and a fresh console
# project using it.
# The package variant makes the Debian packages (the `package` preset and cpack), installs them
# with apt-get, builds and runs programs against them, and removes them again.
# QEL_TEST_VARIANTS chooses among "lint threads plain asan tsan fuzz package" (default: all
# seven).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qel_install_dependencies
qel_check_dotnet

jobs=$(nproc)
variants=${QEL_TEST_VARIANTS:-lint threads plain asan tsan fuzz package}

run_variant() {
    local name=$1
    echo "== $name build"
    cmake --preset "$name" >/dev/null
    cmake --build --preset "$name" -j "$jobs"
    echo "== $name tests"
    ctest --preset "$name" -j "$jobs"
}

# What the shared-folder harness printed in the plain build, which ctest shows only for a
# failing test: its figures go into the README's reliability table.
shared_folder_figures() {
    echo "== shared-folder harness"
    sed -n '/^[0-9/]* Test: shared_folder_harness$/,/^<end of output>$/p' \
        build/test-plain/Testing/Temporary/LastTest.log |
        sed -n '/^-\{10,\}$/,/^<end of output>$/p' | sed '1d;$d'
}

debian_packages() {
    echo "== Debian packages"
    cmake --preset package >/dev/null
    cmake --build --preset package -j "$jobs"
    rm -f build/package/*.deb
    cpack --preset package >/dev/null
    tests/Install/package-test.sh build/package "$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' \
        build/package/CMakeCache.txt)"
}

for variant in $variants; do
    case $variant in
        lint) scripts/lint.sh ;;
        threads) echo "== thread safety"; scripts/thread-safety.sh ;;
        plain) run_variant plain; shared_folder_figures ;;
        asan | tsan) run_variant "$variant" ;;
        fuzz) scripts/fuzz.sh 60 ;;
        package) debian_packages ;;
        *) echo "unknown test variant: $variant" >&2; exit 2 ;;
    esac
done
echo "All tests passed."
