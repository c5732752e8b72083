#pragma once

#include <cstddef>

namespace qel::test {

// Allocation that fails on demand, for the program whose sources include
// tests/Support/FailingAllocation.cpp, which replaces the global operator new (the plain, the
// array and the aligned forms) for that whole program. While armed, the allocation numbered
// `iFailAt` (0 for the next one) throws std::bad_alloc, once; every other allocation goes as
// usual, so that code which carries on after the failure is tested too. One thread at a time
// arms it.
class FailingAllocation {
public:
    // Counts allocations from now, the one numbered `iFailAt` failing.
    explicit FailingAllocation(std::size_t iFailAt);
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
    // Disarms.
    ~FailingAllocation();

    // How many allocations were asked for since arming, the failed ones included.
    static std::size_t iCountGet();
    // Whether an allocation failed since arming.
    static bool boFailedGet();
};

}  // namespace qel::test
