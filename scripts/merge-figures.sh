#!/usr/bin/env bash
# Prints the figures of merging random pairs of edit sequences of different items (64 items,
# 1,000 pairs at 1, 3 and 8 edits per side) with qeldef's merge driver and with git's own line
# merge (git merge-file) on the same pairs. Builds the plain preset's tool and figures program
# (bench/GitMergeFigures.cpp) first.
#   scripts/merge-figures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qel_install_dependencies build tests bench bridge
qel_check_dotnet

if [ ! -f build/test-plain/build.ninja ]; then
    cmake --preset plain >/dev/null
fi
cmake --build build/test-plain -j 8 --target qeldef git_merge_figures >/dev/null
build/test-plain/bench/git_merge_figures | grep '^figures:'
