#!/usr/bin/env bash
# Installs the Debian packages the project needs when any is missing. Sourced by the other
# scripts. As root it installs them; otherwise it names them and stops.
set -euo pipefail

QEL_PACKAGES=(
    cmake ninja-build g++ pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libpugixml-dev
    gnuplot-nox
    mono-devel nunit-console
    libcli11-dev nlohmann-json3-dev
    clang-16 libclang-rt-16-dev
)

qel_missing_packages() {
    local package
    for package in "${QEL_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            printf '%s\n' "$package"
        fi
    done
}

qel_install_dependencies() {
    local missing
    mapfile -t missing < <(qel_missing_packages)
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}
