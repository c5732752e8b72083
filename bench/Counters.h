#pragma once

#include <cstdint>
#include <functional>

// What a measured stretch of a benchmark program costs besides time, for the programs that link
// bench/Counters.cpp: it replaces the global operator new, which every standard container and
// string goes through, and installs counting allocation functions in pugixml.
namespace qel::bench {

struct Counts {
    std::uint64_t iAllocations = 0;
    std::uint64_t iBytes = 0;
    std::uint64_t iMinorFaults = 0;
    // System calls of this thread; 0 when the kernel does not let the process count them.
    std::uint64_t iSystemCalls = 0;
};

// Counts so far; the difference of two tells what happened in between.
Counts countsGet();

// What one run of a measured part took: its time and its counts.
struct Sample {
    double dSeconds = 0;
    Counts counts;
};
// Runs `part` once and measures it alone.
Sample sampleOf(const std::function<void()>& part);

// Whether system calls are counted (the kernel's raw_syscalls tracepoint, through perf events).
bool boSystemCallsCounted();

// Makes pugixml allocate through the counting functions; once, before any document exists.
void vPugiCountingInstall();

}  // namespace qel::bench
