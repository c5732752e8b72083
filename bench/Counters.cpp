/*
 * Counts heap requests, page faults and system calls so that a stretch of code can be measured by
 * the difference of two snapshots. The replaced operators new and the pugixml hook both go through
 * one counting function into shared atomic totals, which only grow, since frees are not
 * subtracted. Page faults come from the process's resource usage, system calls from a perf event
 * opened on first use.
 */
#include "bench/Counters.h"

#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <new>

namespace {

std::atomic<std::uint64_t> giAllocations{0};
std::atomic<std::uint64_t> giBytes{0};

// Counts before allocating, so a request that malloc refuses is counted too. A size of 0 adds 0
// bytes but still asks malloc for 1, because operator new must not answer null for it.
void* pCounted(std::size_t iSize) {
    giAllocations.fetch_add(1, std::memory_order_relaxed);
    giBytes.fetch_add(iSize, std::memory_order_relaxed);
    return std::malloc(iSize == 0 ? 1 : iSize);
}

void* pPugiAllocate(std::size_t iSize) {
    return pCounted(iSize);
}

void vPugiFree(void* p) {
    std::free(p);
}

// A perf event counting the system calls of the calling thread, or -1.
int iSystemCallCounterOpen() {
    std::ifstream idFile("/sys/kernel/tracing/events/raw_syscalls/sys_enter/id");
    std::uint64_t iId = 0;
    if (!(idFile >> iId)) {
        return -1;
    }
    perf_event_attr attributes{};
    attributes.type = PERF_TYPE_TRACEPOINT;
    attributes.size = sizeof attributes;
    attributes.config = iId;
    return static_cast<int>(::syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
}

// Opened once, by the first caller, and kept open; the event follows that thread, and a failed
// open is not retried.
int iSystemCallCounter() {
    static const int iCounter = iSystemCallCounterOpen();
    return iCounter;
}

}  // namespace

void* operator new(std::size_t iSize) {
    if (void* p = pCounted(iSize)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t iSize) {
    return operator new(iSize);
}
void* operator new(std::size_t iSize, const std::nothrow_t&) noexcept {
    return pCounted(iSize);
}
void* operator new[](std::size_t iSize, const std::nothrow_t&) noexcept {
    return pCounted(iSize);
}
// Every replaced form of new takes its memory from malloc, so each delete must hand it to free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace qel::bench {

Counts countsGet() {
    Counts counts;
    counts.iAllocations = giAllocations.load(std::memory_order_relaxed);
    counts.iBytes = giBytes.load(std::memory_order_relaxed);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    counts.iMinorFaults = static_cast<std::uint64_t>(usage.ru_minflt);
    if (const int iCounter = iSystemCallCounter(); iCounter >= 0) {
        std::uint64_t iValue = 0;
        if (::read(iCounter, &iValue, sizeof iValue) == static_cast<ssize_t>(sizeof iValue)) {
            counts.iSystemCalls = iValue;
        }
    }
    return counts;
}

// The first snapshot precedes the clock's start and the second follows its stop, so neither is
// timed, nor is the first opening of the system call counter.
Sample sampleOf(const std::function<void()>& part) {
    using Clock = std::chrono::steady_clock;
    const Counts before = countsGet();
    const Clock::time_point start = Clock::now();
    part();
    Sample sample;
    sample.dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Counts after = countsGet();
    sample.counts.iAllocations = after.iAllocations - before.iAllocations;
    sample.counts.iBytes = after.iBytes - before.iBytes;
    sample.counts.iMinorFaults = after.iMinorFaults - before.iMinorFaults;
    sample.counts.iSystemCalls = after.iSystemCalls - before.iSystemCalls;
    return sample;
}

bool boSystemCallsCounted() {
    return iSystemCallCounter() >= 0;
}

void vPugiCountingInstall() {
    pugi::set_memory_management_functions(pPugiAllocate, vPugiFree);
}

}  // namespace qel::bench
