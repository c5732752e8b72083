#!/usr/bin/env bash
# Installs the Debian packages that a task needs when any is missing, and no others: each purpose
# has a list of its own below, and a script names the purposes of what it does
# (`qel_install_dependencies build tests`). qel_check_dotnet checks for the .NET SDK, which the
# machine brings (the NuGet packages of the managed bridge restore from the registry or the
# machine's package folder during the build). Sourced by the other scripts.
# As root it installs the Debian packages; otherwise it names them and stops.
set -euo pipefail

# build: the library and qeldef (the quick start, scripts/run-example.sh, needs no more); the
# editor's HTTP library is found through pkg-config.
qel_packages_build=(cmake ninja-build g++ libpugixml-dev libcli11-dev nlohmann-json3-dev
    libcpp-httplib-dev pkg-config)
# tests: GoogleTest, xmllint (every written document is held to a second parser), git (the merge
# driver's tests), pkg-config and man (the installed-tree test).
qel_packages_tests=(libgtest-dev libgmock-dev libxml2-utils git pkg-config man-db strace)
# bench: Google Benchmark, and gnuplot for the picture of how the costs grow.
qel_packages_bench=(libbenchmark-dev gnuplot-nox)
# profile: Boost.PropertyTree, the peer of the cold-load profile (scripts/load-profile.sh).
qel_packages_profile=(libboost-dev)
# bridge: Mono runs the .NET Framework build; the linux-arm64 native library is cross-built and
# smoke-tested under qemu (the :arm64 library comes from Debian's multiarch archive).
qel_packages_bridge=(mono-devel g++-aarch64-linux-gnu libpugixml-dev:arm64 qemu-user)
# shared_folder: the shared-folder harness's own sshd on a loopback port and two sshfs mounts.
# The server is installed without being started or enabled as a service (see below).
qel_packages_shared_folder=(openssh-server openssh-client sshfs)
# lint: clang-format and clang-tidy, with clang 16's compile database.
qel_packages_lint=(clang-16 clang-format-16 clang-tidy-16)
# threads: clang 16 with libc++, whose std::mutex carries the thread-safety annotations.
qel_packages_threads=(clang-16 libc++-16-dev libc++abi-16-dev)
# fuzz: clang 16 with libFuzzer and the sanitizers' runtimes.
qel_packages_fuzz=(clang-16 libclang-rt-16-dev)
# windows: the MinGW-w64 cross compilers for 64-bit and 32-bit Windows, GoogleTest's sources,
# dpkg-dev for `apt-get source` of pugixml (scripts/windows-deps.sh) and, on x86-64 machines
# only, Wine to run the tests, with its 32-bit loader from Debian's i386 archive.
qel_packages_windows=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest dpkg-dev)
if [ "$(uname -m)" = x86_64 ]; then
    qel_packages_windows+=(wine64 wine32:i386)
fi
# browser: Debian's Chromium, in which the editor page is tested (driven by npm's playwright-core
# with the machine's Node.js; scripts/test.sh runs npm ci in tests/Browser).
qel_packages_browser=(chromium)
# package: dpkg-shlibdeps for CPack's dependencies, lintian to check the packages, pkg-config
# and man for the installed-package test.
qel_packages_package=(dpkg-dev lintian pkg-config man-db)
# coverage: gcovr, which sums gcov's counts per file (scripts/coverage.sh).
qel_packages_coverage=(gcovr)

# The purposes whose packages the variant $1 of scripts/test.sh needs. The presets with the
# bridge and the benchmarks (lint, plain, asan, tsan) configure every part; the shared-folder
# harness, the only user of an SSH server, runs in the plain and asan builds; the plain build
# also builds the Windows DLL that its NuGet package carries.
qel_variant_purposes() {
    case $1 in
        lint) echo build tests bench bridge lint windows ;;
        threads) echo build threads ;;
        windows) echo build windows ;;
        plain) echo build tests bench bridge shared_folder windows browser ;;
        asan) echo build tests bench bridge shared_folder ;;
        tsan) echo build tests bench bridge ;;
        fuzz) echo build fuzz ;;
        package) echo build package ;;
        *) echo "unknown test variant: $1" >&2; return 2 ;;
    esac
}
# The packages of the purposes "$@", each once, one a line.
qel_packages_of() {
    local purpose
    for purpose in "$@"; do
        local -n list="qel_packages_$purpose"
        printf '%s\n' "${list[@]}"
        unset -n list
    done | awk '!seen[$0]++'
}

qel_missing_packages() {
    local package
    while read -r package; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            printf '%s\n' "$package"
        fi
    done < <(qel_packages_of "$@")
}

# The managed bridge is built by the .NET SDK, which apt does not bring here.
qel_check_dotnet() {
    if ! command -v dotnet >/dev/null 2>&1; then
        echo "The .NET SDK is missing: no 'dotnet' on the PATH. The managed bridge needs it;" >&2
        echo "install the .NET SDK, or build without the bridge (cmake -DQEL_BRIDGE=OFF)." >&2
        exit 1
    fi
}

# Installs the packages "$@" as Debian would, except that no service may start: Debian starts
# and enables a server's service when it installs it (openssh-server's sshd on port 22), and
# the tests start their own servers on loopback ports. A policy-rc.d refuses every start during
# the install, and an sshd installed here is told never to run as a service
# (/etc/ssh/sshd_not_to_be_run, which the service and the init script honour) and disabled.
qel_apt_install_quietly() {
    local own_policy=""
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\n# Written by scripts/deps.sh during an install: no service starts.\nexit 101\n' \
            >/usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
        own_policy=/usr/sbin/policy-rc.d
    fi
    local new_sshd=0
    if printf '%s\n' "$@" | grep -qx openssh-server; then
        new_sshd=1
        mkdir -p /etc/ssh
        touch /etc/ssh/sshd_not_to_be_run
    fi
    local status=0
    apt-get install -y -q --no-install-recommends "$@" || status=$?
    if [ -n "$own_policy" ]; then
        rm -f "$own_policy"
    fi
    if [ "$new_sshd" -eq 1 ] && [ "$status" -eq 0 ]; then
        if command -v deb-systemd-helper >/dev/null 2>&1; then
            deb-systemd-helper disable ssh.service ssh.socket >/dev/null 2>&1 || true
        fi
        if command -v update-rc.d >/dev/null 2>&1 && [ -e /etc/init.d/ssh ]; then
            update-rc.d ssh disable >/dev/null 2>&1 || true
        fi
    fi
    return "$status"
}

# Installs what the purposes "$@" need (see the lists above).
qel_install_dependencies() {
    if [ "$#" -eq 0 ]; then
        echo "qel_install_dependencies: name the purposes (build, tests, bench, ...)" >&2
        exit 2
    fi
    local missing
    mapfile -t missing < <(qel_missing_packages "$@")
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing: ${missing[*]}" >&2
        for architecture in arm64 i386; do
            if printf '%s\n' "${missing[@]}" | grep -q ":$architecture\$"; then
                echo "The :$architecture ones need: sudo dpkg --add-architecture $architecture" \
                    "&& sudo apt-get update" >&2
            fi
        done
        echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    # The arm64 libraries that the cross build of the bridge's native library links, and Wine's
    # 32-bit loader, come from Debian's multiarch archives.
    for architecture in arm64 i386; do
        if printf '%s\n' "${missing[@]}" | grep -q ":$architecture\$" &&
            ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
            dpkg --add-architecture "$architecture"
        fi
    done
    apt-get update -q
    qel_apt_install_quietly "${missing[@]}"
}
