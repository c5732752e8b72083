#!/usr/bin/env bash
# Installs the Debian packages the project needs when any is missing; qel_check_dotnet checks for
# the .NET SDK, which the machine brings (the NuGet packages of the managed bridge restore from
# the registry or the machine's package folder during the build). Sourced by the other scripts.
# As root it installs the Debian packages; otherwise it names them and stops.
set -euo pipefail

QEL_PACKAGES=(
    cmake ninja-build g++ pkg-config dpkg-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libpugixml-dev
    gnuplot-nox
    mono-devel
    libcli11-dev nlohmann-json3-dev man-db
    libxml2-utils
    git
    openssh-server openssh-client sshfs
    clang-16 libclang-rt-16-dev
    clang-format-16 clang-tidy-16 libc++-16-dev libc++abi-16-dev
    g++-aarch64-linux-gnu libpugixml-dev:arm64 qemu-user
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest dpkg-dev
)
# Wine exists for x86-64 machines only; elsewhere the Windows tests say that they cannot run.
# Its 32-bit loader, for the tests of the 32-bit build, comes from Debian's i386 archive.
if [ "$(uname -m)" = x86_64 ]; then
    QEL_PACKAGES+=(wine64 wine32:i386)
fi

qel_missing_packages() {
    local package
    for package in "${QEL_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            printf '%s\n' "$package"
        fi
    done
}

# The managed bridge is built by the .NET SDK, which apt does not bring here.
qel_check_dotnet() {
    if ! command -v dotnet >/dev/null 2>&1; then
        echo "The .NET SDK is missing: no 'dotnet' on the PATH. The managed bridge needs it;" >&2
        echo "install the .NET SDK, or build without the bridge (cmake -DQEL_BRIDGE=OFF)." >&2
        exit 1
    fi
}

qel_install_dependencies() {
    local missing
    mapfile -t missing < <(qel_missing_packages)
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
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}
