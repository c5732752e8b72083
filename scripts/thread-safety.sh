#!/usr/bin/env bash
# Checks the administrator's lock discipline at compile time: every C++ source of the libraries,
# the bridge and the tool is compiled, without generating code, by clang 16 against libc++,
# whose std::mutex and std::lock_guard carry thread-safety annotations. A read of a member
# guarded by the mutex without holding it, or a call of a member that needs the mutex without
# holding it, is an error. Nothing is linked, so nothing built against libstdc++ is mixed in.
# The version header, which the build writes, is a placeholder here.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qel_install_dependencies

generated=build/thread-safety
mkdir -p "$generated"
printf '#pragma once\nnamespace qel {\ninline constexpr char kVersion[] = "0";\n}\n' \
    >"$generated/QelVersion.h"
find Libraries Source Suite Bridge tools -name '*.cpp' -print0 | sort -z |
    xargs -0 -n 1 -P "$(nproc)" clang++-16 -std=c++20 -stdlib=libc++ -fsyntax-only \
        -D_LIBCPP_ENABLE_THREAD_SAFETY_ANNOTATIONS -Wthread-safety -Wall -Wextra -Wpedantic \
        -Werror -I. -I"$generated"
echo "The lock discipline holds."
