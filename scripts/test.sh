#!/usr/bin/env bash
# Sets up, builds and runs every check: the lint pass (scripts/lint.sh) and the compile-time
# check of the lock discipline (scripts/thread-safety.sh), then a plain build, then
# AddressSanitizer with UndefinedBehaviorSanitizer, then ThreadSanitizer for the concurrent
# paths, then a short run of each fuzz target (scripts/fuzz.sh, 60 seconds each). Each build is
# the CMake preset of that name (CMakePresets.json), which asks for the bridge and the
# benchmarks explicitly, so a missing tool fails instead of skipping their tests. The plain
# build's tests include the managed ones: xunit v3 test programs on .NET 10 and, for the .NET
# Framework 4.8 build, on Mono, the example host on both, the NuGet package's contents and a fresh console
# project using it.
# The package variant makes the Debian packages (the `package` preset and cpack), installs them
# with apt-get, builds and runs programs against them, and removes them again.
# The windows variant cross-builds the library, qeldef.exe and QelDefinitionNative.dll with
# MinGW-w64 for 64-bit and for 32-bit Windows (scripts/windows-deps.sh prepares their libraries
# from Debian's sources), publishes the managed test programs for win-x64 and win-x86, and runs
# the Windows tests of each bitness under Wine's loader for it; where Wine cannot run them (an
# arm64 machine, a loader missing) it says so, and the run does not count as passed. It comes
# before the plain build, whose NuGet package carries both Windows DLLs.
# QEL_TEST_VARIANTS chooses among "lint threads windows plain asan tsan fuzz package" (default:
# all eight). Only the Debian packages of the chosen variants are installed (qel_variant_purposes
# of scripts/deps.sh names their lists), and each variant's time is printed when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

jobs=$(nproc)
variants=${QEL_TEST_VARIANTS:-lint threads windows plain asan tsan fuzz package}
not_run=""

purposes=()
for variant in $variants; do
    listed=$(qel_variant_purposes "$variant") || exit 2
    read -ra more <<<"$listed"
    purposes+=("${more[@]}")
done
qel_install_dependencies "${purposes[@]}"
case " ${purposes[*]} " in
    *" bridge "* | *" windows "*) qel_check_dotnet ;;
esac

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

# The Windows builds, 64-bit (preset windows) and 32-bit (preset windows-x86), and the tests of
# each under Wine's loader for that bitness where the machine has it; a bitness whose tests
# cannot run here is named, and the run does not count as passed.
run_windows() {
    local preset loader
    scripts/windows-deps.sh
    for preset in windows:/usr/lib/wine/wine64 windows-x86:/usr/lib/wine/wine; do
        loader=${preset#*:}
        preset=${preset%%:*}
        echo "== $preset build"
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" -j "$jobs"
        # QEL_WINE names another Wine loader, as for scripts/wine-run.sh.
        if [ "$(uname -m)" != x86_64 ] || [ ! -x "${QEL_WINE:-$loader}" ]; then
            echo "== $preset tests NOT RUN: Wine runs Windows programs only on x86-64" \
                "machines, here with ${QEL_WINE:-$loader} (this is $(uname -m)," \
                "$([ -x "${QEL_WINE:-$loader}" ] && echo present || echo missing))" >&2
            not_run="$not_run $preset"
            continue
        fi
        echo "== $preset tests (under Wine)"
        ctest --preset "$preset" -j "$jobs"
    done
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

times=""
for variant in $variants; do
    started=$SECONDS
    case $variant in
        lint) scripts/lint.sh ;;
        threads) echo "== thread safety"; scripts/thread-safety.sh ;;
        plain)
            # The package carries the Windows builds' DLLs, and its .NET Framework consumer test
            # runs the smoke program of each bitness: built first when not there yet.
            for preset in windows windows-x86; do
                if [ ! -f "build/$preset/Bridge/Definition/bin/native_smoke.exe" ]; then
                    scripts/windows-deps.sh
                    cmake --preset "$preset" >/dev/null
                    cmake --build --preset "$preset" -j "$jobs" --target QelDefinitionNative \
                        native_smoke
                fi
            done
            # The browser test's driver, at the versions of its lock file; it downloads no browser.
            # The configuration looks for it.
            (cd tests/Browser && npm ci --no-audit --no-fund)
            cmake --preset plain \
                -DQEL_NATIVE_WIN_X64="$PWD/build/windows/Bridge/Definition/bin/QelDefinitionNative.dll" \
                -DQEL_NATIVE_WIN_X86="$PWD/build/windows-x86/Bridge/Definition/bin/QelDefinitionNative.dll" \
                >/dev/null
            run_variant plain
            shared_folder_figures
            ;;
        asan | tsan) run_variant "$variant" ;;
        fuzz) scripts/fuzz.sh 60 ;;
        package) debian_packages ;;
        windows) run_windows ;;
    esac
    took=$((SECONDS - started))
    echo "== $variant took $((took / 60)) min $((took % 60)) s"
    times="$times$(printf '%-8s %4d min %2d s' "$variant" $((took / 60)) $((took % 60)))"$'\n'
done
echo "== time of each variant"
printf '%s' "$times"
if [ -n "$not_run" ]; then
    echo "Every test that ran passed, but these could not run here:$not_run" >&2
    exit 3
fi
echo "All tests passed."
