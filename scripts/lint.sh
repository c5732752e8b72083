#!/usr/bin/env bash
# Checks the form of every C++ file: clang-format 16 with the repository's .clang-format must
# leave it unchanged, and clang-tidy 16 with the checked-in .clang-tidy must find nothing in
# any source of the compile database (the `lint` preset, configured with clang 16, builds
# nothing). Fix formatting with: clang-format-16 -i <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qel_install_dependencies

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
echo "Lint found nothing."
