#!/usr/bin/env bash
# The set-up installs per purpose: the quick start asks for what building qeldef needs and
# nothing else (no server, no Wine, Mono, clang or cross compiler), and only the variants whose
# tests run the shared-folder harness ask for the SSH server. scripts/run-example.sh runs as a
# user who is not root, with dpkg-query saying that nothing is installed, so that it names every
# package it would install and stops there.
#   deps-test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qel-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Stand-ins: nothing is installed, and the user is not root.
mkdir "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\n[ "$1" = -u ] && { echo 1000; exit 0; }\nexec /usr/bin/id "$@"\n' >"$work/bin/id"
chmod +x "$work/bin/dpkg-query" "$work/bin/id"

status=0
PATH="$work/bin:$PATH" bash "$source_dir/scripts/run-example.sh" >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "run-example.sh without its packages exited $status: $(cat "$work/out")"
grep -q "cmake --" "$work/out" && fail "run-example.sh went on to build without its packages"
listed=$(sed -n 's/^These Debian packages are missing: //p' "$work/out")
[ -n "$listed" ] || fail "run-example.sh named no packages: $(cat "$work/out")"
for needed in cmake ninja-build g++ libpugixml-dev libcli11-dev nlohmann-json3-dev \
    libcpp-httplib-dev pkg-config; do
    grep -qw -- "$needed" <<<"$listed" || fail "the quick start lacks $needed: $listed"
done
for package in $listed; do
    case $package in
        cmake | ninja-build | g++ | libpugixml-dev | libcli11-dev | nlohmann-json3-dev) ;;
        libcpp-httplib-dev | pkg-config) ;;
        *) fail "the quick start installs $package, which building qeldef does not need" ;;
    esac
done

# What each variant of scripts/test.sh asks for.
source "$source_dir/scripts/deps.sh"
for variant in lint threads windows plain asan tsan fuzz package; do
    packages=" $(qel_packages_of $(qel_variant_purposes "$variant") | tr '\n' ' ')"
    case $variant in
        plain | asan) grep -q " openssh-server " <<<"$packages" ||
            fail "$variant runs the shared-folder harness without openssh-server" ;;
        *) grep -q " openssh-server " <<<"$packages" &&
            fail "$variant installs openssh-server, which its tests do not run" ;;
    esac
done
qel_variant_purposes bogus >/dev/null 2>&1 && fail "an unknown variant has purposes"
echo "the quick start installs: $listed"
