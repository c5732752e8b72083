#!/usr/bin/env bash
# Checks the Debian packages that cpack made in the build folder with lintian, installs them
# with apt-get, as a user would, checks the installed tree below /usr (check-installed.sh: programs built through
# find_package and pkg-config with no path given, and run), then removes the packages and checks
# that nothing of them is left. Needs root. Arguments: the build folder, the C++ compiler.
set -euo pipefail
build=$(cd "$1" && pwd) cxx=$2
here=$(cd "$(dirname "$0")" && pwd)
packages=(qeldef libqeldefinition-dev)

if [ "$(id -u)" -ne 0 ]; then
    echo "installing the Debian packages needs root" >&2
    exit 1
fi
debs=()
for package in "${packages[@]}"; do
    mapfile -t found < <(find "$build" -maxdepth 1 -name "${package}_*.deb")
    [ "${#found[@]}" -eq 1 ] || { echo "expected one ${package}_*.deb in $build" >&2; exit 1; }
    debs+=("${found[0]}")
done
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        echo "$package is installed already: remove it before this test" >&2
        exit 1
    fi
done

# Debian's own checks of a package: no error (stripped binaries, a compressed manual page,
# copyright and changelog files, a valid maintainer, ...).
lintian --fail-on error --tag-display-limit 0 "${debs[@]}" 2>&1 | { grep -v "root privileges" || true; }

export DEBIAN_FRONTEND=noninteractive
remove() {
    apt-get remove -y -q "${packages[@]}" >/dev/null
}
trap remove EXIT
apt-get install -y -q --no-install-recommends "${debs[@]}" >/dev/null
dpkg-query -W -f='${Depends}\n' qeldef | grep -q "libpugixml1v5" ||
    { echo "qeldef does not depend on pugixml's runtime package" >&2; exit 1; }
dpkg-query -W -f='${Depends}\n' libqeldefinition-dev | grep -q "libpugixml-dev" ||
    { echo "libqeldefinition-dev does not depend on libpugixml-dev" >&2; exit 1; }
# Debian's version of the tool's version: `~` where the tool has `-`.
[ "$(dpkg-query -W -f='${Version}' qeldef)" = "$(qeldef --version | sed 's/^qeldef //; s/-/~/')" ]

bash "$here/check-installed.sh" /usr "$cxx" "" ""

trap - EXIT
remove
left=()
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        left+=("$package")
    fi
done
for path in /usr/bin/qeldef /usr/include/qel /usr/share/man/man1/qeldef.1.gz; do
    [ ! -e "$path" ] || left+=("$path")
done
if [ "${#left[@]}" -ne 0 ]; then
    echo "left after removal: ${left[*]}" >&2
    exit 1
fi
echo "Debian packages installed, used and removed"
