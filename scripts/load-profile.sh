#!/usr/bin/env bash
# The profile of a cold load beside its floor, at 10,000, 100,000 and 1,000,000 items: time, page
# faults, allocations and bytes asked of the heap per item, of the whole load, of its steps and
# of the floor (qel_load_profile); the same with glibc's heap on transparent huge pages; and,
# from `perf record`, where the time of each part goes, by kind of work; and the cold load beside
# a peer, Boost.PropertyTree reading the same documents (qel_peer_profile). Builds the `bench`
# preset first. Arguments: the rounds (default 5) and the sizes (default all three).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# The peer's headers (profile) for this profile only.
qel_install_dependencies build bench bridge profile
qel_check_dotnet

dir=build/bench
data="$PWD/$dir/data"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target qel_load_profile qel_peer_profile >/dev/null
mkdir -p "$data"
rounds=${1:-5}
shift || true
sizes=(10000 100000 1000000)
if [ $# -gt 0 ]; then
    sizes=("$@")
fi
program="$dir/bench/qel_load_profile"
QEL_BENCH_DIR="$data" "$program" "$rounds" "${sizes[@]}"
QEL_BENCH_DIR="$data" GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$program" "$rounds" "${sizes[@]}"
QEL_BENCH_DIR="$data" "$dir/bench/qel_peer_profile" "$rounds" "${sizes[@]}"

# Where the time goes: samples of `perf record` whose stack holds a measured part, by the kind
# of work of the innermost frame, over three rounds. Needs perf and a kernel that lets this
# user sample itself.
if ! command -v perf >/dev/null; then
    echo "perf is missing: no breakdown by kind of work"
    exit 0
fi
samples="$dir/load-profile.perf"
for size in "${sizes[@]}"; do
    QEL_BENCH_DIR="$data" perf record -q -e cpu-clock -F 500 --call-graph dwarf,16384 \
        -o "$samples" "$program" 3 "$size" >/dev/null 2>&1
    echo
    echo "Where the time of each part goes at $size items, share of its perf samples:"
    echo
    perf script -i "$samples" -F ip,sym,dso 2>/dev/null | awk -v size="$size" '
        function kind(frame) {
            if (frame ~ /kernel/) return "kernel (page faults, reads)"
            if (frame ~ /malloc|free|_int_|operator new|operator delete|unlink_chunk|consolidate|tcache/) return "heap (malloc, free)"
            if (frame ~ /pugixml/) return "pugixml"
            if (frame ~ /_Rb_tree|nodeAdd/) return "child maps (insert, walk)"
            if (frame ~ /CacheMerged|_Hash_bytes/) return "merged view (hash, table, copies)"
            if (frame ~ /xml::|XmlChars|LineBreaks/) return "our reader (checks, decoding, fields)"
            if (frame ~ /mem(cpy|move|set|cmp)|str(cmp|ncmp|len)/) return "copies and compares (libc)"
            return "other"
        }
        /^$/ {
            if (n > 0) {
                part = ""
                for (i = 1; i <= n; i++) {
                    if (stack[i] ~ /vProfiled/) {
                        part = stack[i]
                        sub(/.*vProfiled/, "", part)
                        sub(/[ (].*/, "", part)
                        break
                    }
                }
                if (part != "") {
                    total[part]++
                    share[part, kind(stack[1])]++
                    kinds[kind(stack[1])] = 1
                }
            }
            n = 0
            next
        }
        { stack[++n] = $0 }
        END {
            printf "| part | samples |"
            for (k in kinds) printf " %s |", k
            printf "\n| --- | ---: |"
            for (k in kinds) printf " ---: |"
            printf "\n"
            for (p in total) {
                printf "| %s | %d |", p, total[p]
                for (k in kinds) printf " %.0f %% |", 100 * share[p, k] / total[p]
                printf "\n"
            }
        }'
done
rm -f "$samples"
