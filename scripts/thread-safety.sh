#!/usr/bin/env bash
# Checks the lock discipline of every mutex at compile time: every C++ source of the libraries,
# the bridge and the tool is compiled, without generating code, by clang 16 against libc++,
# whose std::mutex and std::lock_guard carry thread-safety annotations. A read of a member
# guarded by a mutex without holding it, or a call of a member that needs a mutex without
# holding it, is an error. Nothing is linked, so nothing built against libstdc++ is mixed in.
# The version header, which the build writes, is a placeholder here. First, every mutex that
# a file declares must guard something there (QEL_GUARDED_BY), so that none goes unchecked.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qel_install_dependencies build threads

unguarded=0
while IFS= read -r -d '' file; do
    for mutex in $(grep -oE 'std::mutex[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*;' "$file" |
        sed -E 's/std::mutex[[:space:]]+([A-Za-z0-9_]+).*/\1/'); do
        if ! grep -qE "QEL_GUARDED_BY\(${mutex}\)" "$file"; then
            echo "$file: the mutex ${mutex} guards nothing declared with QEL_GUARDED_BY(${mutex})"
            unguarded=1
        fi
    done
done < <(find Libraries Source Suite Bridge tools \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
if [ "$unguarded" -ne 0 ]; then
    exit 1
fi

generated=build/thread-safety
mkdir -p "$generated"
printf '#pragma once\nnamespace qel {\ninline constexpr char kVersion[] = "0";\n}\n' \
    >"$generated/QelVersion.h"
# The Windows build's own files (Win32*.cpp, *Win32.cpp) need the Windows headers; they hold no
# state guarded by the administrator's mutex. The tool's installed path, which the build
# defines, is a placeholder here too.
find Libraries Source Suite Bridge tools -name '*.cpp' ! -name '*Win32*' -print0 | sort -z |
    xargs -0 -n 1 -P "$(nproc)" clang++-16 -std=c++20 -stdlib=libc++ -fsyntax-only \
        -D_LIBCPP_ENABLE_THREAD_SAFETY_ANNOTATIONS -Wthread-safety -Wall -Wextra -Wpedantic \
        -Werror -I. -I"$generated" -DQEL_INSTALLED_QELDEF='"/usr/local/bin/qeldef"'
echo "The lock discipline holds."
