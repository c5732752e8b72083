#!/usr/bin/env bash
# Checks the form of every C++ file: clang-format 16 with the repository's .clang-format must
# leave it unchanged, and clang-tidy 16 with the checked-in .clang-tidy must find nothing in
# any source of the compile database (the `lint` preset, configured with clang 16, builds
# nothing). Fix formatting with: clang-format-16 -i <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# The lint preset configures every part (the bridge's, the benchmarks' and the tests' packages
# are looked for), and the Windows files are read with MinGW-w64's headers.
qel_install_dependencies build tests bench bridge lint windows
qel_check_dotnet

echo "== format"
mapfile -d '' files < <(find Interfaces Libraries Source Suite Bridge tools tests bench fuzz \
    \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
clang-format-16 --dry-run --Werror "${files[@]}"

echo "== tidy"
cmake --preset lint >/dev/null
run-clang-tidy-16 -p build/lint -quiet -j "$(nproc)" \
    -header-filter="^$PWD/(Interfaces|Libraries|Source|Suite|Bridge|tools|tests|bench|fuzz)/" \
    >build/lint/tidy.log 2>&1 || {
    grep -E '(warning|error):' build/lint/tidy.log | sort -u >&2
    echo "clang-tidy found the above; the whole log is in build/lint/tidy.log" >&2
    exit 1
}
# The Windows build's own files are in no Linux compile database: clang-tidy reads them from the
# windows preset's, for the MinGW-w64 target, with MinGW's C and C++ headers (GCC's own
# intrinsics headers are left to clang's).
echo "== tidy (the Windows build's own files)"
scripts/windows-deps.sh
cmake --preset windows >/dev/null
mapfile -t windows_files < <(find Suite tools tests/Windows \( -name '*Win32*.cpp' -o \
    -path 'tests/Windows/*.cpp' \) | sort)
windows_args=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-Wno-unknown-warning-option)
while read -r folder; do
    windows_args+=("--extra-arg=-isystem$folder")
done < <(echo | x86_64-w64-mingw32-g++-posix -std=c++20 -E -x c++ - -v 2>&1 |
    sed -n '/#include <...> search starts here:/,/End of search list/p' | grep '^ ' |
    grep -v -e '-posix/include$' -e 'include-fixed')
printf '%s\0' "${windows_files[@]}" |
    xargs -0 -n 1 -P "$(nproc)" clang-tidy-16 -p build/windows --quiet "${windows_args[@]}" \
        >build/lint/tidy-windows.log 2>&1 || {
    grep -E '(warning|error):' build/lint/tidy-windows.log | sort -u >&2
    echo "clang-tidy found the above; the whole log is in build/lint/tidy-windows.log" >&2
    exit 1
}
echo "Lint found nothing."
