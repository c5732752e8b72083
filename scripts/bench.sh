#!/usr/bin/env bash
# Builds the benchmarks in a Release build (build/bench, the `bench` preset), runs every scenario
# beside its floor and ends with a table of each ratio against its target and the bytes per item
# by structure; then a host's start of 2,000 definitions, the tool, watching, and the rows of the
# managed facade last, on .NET 10 and on Mono. Everything the
# run prints also goes to build/bench/results.md, and the picture of how the costs grow with the
# size to build/bench/benchmarks-growth.svg (gnuplot); `--docs` as the first argument copies the
# picture over docs/benchmarks-growth.svg as well, which a plain run leaves alone. Further
# arguments go to the native benchmark program, for example --benchmark_filter='query'. The
# generated documents live in build/bench/data while the run lasts.
set -euo pipefail
cd "$(dirname "$0")/.."
docs=false
if [ "${1:-}" = --docs ]; then
    docs=true
    shift
fi
source scripts/deps.sh
qel_install_dependencies build bench bridge
qel_check_dotnet

dir=build/bench
data="$PWD/$dir/data"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
mkdir -p "$data"
results="$dir/results.md"
picture="$dir/benchmarks-growth.svg"
: >"$results"
# Repetitions of the scenarios run in random order, so that a slow spell of the machine does not
# fall on one side of a ratio only.
QEL_BENCH_DIR="$data" QEL_BENCH_SERIES="$dir/growth.tsv" "$dir/bench/qel_bench" \
    --benchmark_enable_random_interleaving=true --benchmark_color=false "$@" | tee -a "$results"
gnuplot -e "series='$dir/growth.tsv'; output='$picture'" scripts/growth.gnuplot
if $docs; then
    cp "$picture" docs/benchmarks-growth.svg
fi

# A host's start: 2,000 small definitions over three levels, one query each, beside opening,
# reading and parsing the same files.
QEL_BENCH_DIR="$data" "$dir/bench/qel_host_bench" | tee -a "$results"

# The tool's own path: qeldef get beside a bare program, as whole processes.
"$dir/bench/qel_tool_bench" "$dir/tools/qeldef/qeldef" "$data/tool" | tee -a "$results"

# Watching, with its own table.
QEL_BENCH_DIR="$data" "$dir/bench/qel_watch_bench" | tee -a "$results"

# A publication that never ends beside queries of another definition.
"$dir/bench/qel_publication_bench" | tee -a "$results"

# The managed facade on .NET 10 and, in its .NET Framework 4.8 build, on Mono: each in a process
# of its own with level folders of its own.
facade="$dir/Bridge/Definition/dotnet/bin/FacadeBench/release"
for runtime in net10.0 net48; do
    levels="$data/facade-$runtime"
    rm -rf "$levels"
    mkdir -p "$levels/system" "$levels/user/Definitions" "$levels/project/Definitions"
    if [ "$runtime" = net48 ]; then
        host=(mono "${facade}_net48/FacadeBench.exe")
    else
        host=(dotnet "${facade}_$runtime/FacadeBench.dll")
    fi
    QEL_SYSTEM_DIR="$levels/system" QEL_USER_DIRS="$levels/user" \
        QEL_PROJECT_DIR="$levels/project" "${host[@]}" 100000 30 | tee -a "$results"
    rm -rf "$levels"
done
echo "Results: $results; picture: $picture$($docs && echo ', copied to docs/benchmarks-growth.svg')"
