#!/usr/bin/env bash
# Prepares the libraries of the Windows cross builds, for 64-bit Windows in
# build/windows-deps/prefix and for 32-bit Windows in build/windows-deps/prefix-x86, from Debian's
# packages only: pugixml compiled, and cpp-httplib's header installed, from Debian's source
# packages (fetched with apt-get source into
# build/windows-deps/cache through a sources list of our own, so that the machine's apt set-up
# stays as it is), GoogleTest compiled from Debian's googletest sources, and the CLI11 and
# nlohmann-json headers with their CMake package files. Nothing of it is ever committed. The
# cross builds then find only these and MinGW-w64's own headers and libraries
# (cmake/mingw-w64.cmake), never a Linux header. Runs again in a second when done.
set -euo pipefail
cd "$(dirname "$0")/.."

root=$PWD/build/windows-deps
# Each bitness: the folder of its prefix and its toolchain file.
bitnesses=(prefix:mingw-w64-x86_64 prefix-x86:mingw-w64-i686)
missing=0
for bitness in "${bitnesses[@]}"; do
    if [ ! -f "$root/${bitness%%:*}/.complete-2" ]; then
        missing=1
    fi
done
if [ "$missing" -eq 0 ]; then
    exit 0
fi
mkdir -p "$root/cache" "$root/apt/lists/partial" "$root/apt/archives/partial"

# Debian's source package of pugixml, through a deb-src entry of our own.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
cat >"$root/apt/sources.list" <<EOF
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main
EOF
apt_options=(-o "Dir::Etc::SourceList=$root/apt/sources.list" -o "Dir::Etc::SourceParts=-"
    -o "Dir::State::Lists=$root/apt/lists" -o "Dir::Cache=$root/apt"
    -o "Dir::Cache::Archives=$root/apt/archives" -o "APT::Sandbox::User=root")
if ! ls "$root"/cache/pugixml_*.orig.tar.* >/dev/null 2>&1; then
    apt-get "${apt_options[@]}" update -q >/dev/null
    (cd "$root/cache" && apt-get "${apt_options[@]}" source --download-only -q pugixml >/dev/null)
fi
rm -rf "$root/pugixml-src"
mkdir -p "$root/pugixml-src"
tar -xf "$(ls "$root"/cache/pugixml_*.orig.tar.* | head -n 1)" -C "$root/pugixml-src" \
    --strip-components=1
# cpp-httplib with Debian's patches applied (dpkg-source), as Debian builds it.
if ! ls "$root"/cache/cpp-httplib_*.dsc >/dev/null 2>&1; then
    apt-get "${apt_options[@]}" update -q >/dev/null
    (cd "$root/cache" && apt-get "${apt_options[@]}" source --download-only -q cpp-httplib >/dev/null)
fi
rm -rf "$root/httplib-src"
dpkg-source --no-check -x "$(ls "$root"/cache/cpp-httplib_*.dsc | head -n 1)" "$root/httplib-src" \
    >/dev/null

cross_build() {
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQEL_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
    cmake --build "$build" -j "${QEL_JOBS:-8}" >/dev/null
    cmake --install "$build" >/dev/null
}
for bitness in "${bitnesses[@]}"; do
    name=${bitness%%:*}
    prefix=$root/$name
    toolchain=$PWD/cmake/${bitness##*:}.cmake
    stamp=$prefix/.complete-2
    if [ -f "$stamp" ]; then
        continue
    fi
    mkdir -p "$prefix"
    cross_build "$root/pugixml-src" "$root/pugixml-build-$name" -DBUILD_SHARED_LIBS=OFF \
        -DPUGIXML_BUILD_TESTS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    cross_build /usr/src/googletest "$root/googletest-build-$name" -DBUILD_SHARED_LIBS=OFF \
        -Dgtest_disable_pthreads=OFF
    # The header-only form: the editor needs neither TLS nor compression.
    cross_build "$root/httplib-src" "$root/httplib-build-$name" \
        -DHTTPLIB_USE_OPENSSL_IF_AVAILABLE=OFF -DHTTPLIB_USE_ZLIB_IF_AVAILABLE=OFF \
        -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF

    # Header-only libraries: their headers and CMake package files, which find their headers
    # relative to themselves.
    for package in CLI11:CLI nlohmann_json:nlohmann; do
        config=${package%%:*}
        headers=${package##*:}
        mkdir -p "$prefix/share/cmake" "$prefix/include"
        rm -rf "${prefix:?}/share/cmake/$config" "${prefix:?}/include/$headers"
        cp -r "/usr/share/cmake/$config" "$prefix/share/cmake/"
        cp -r "/usr/include/$headers" "$prefix/include/"
    done
    touch "$stamp"
done
