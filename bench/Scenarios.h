#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qel::bench {

// One figure of the summary: the median time of `sOurs` against that of `sFloor`, both per
// `dPerIteration` units of work, held to `dTarget` unless that is 0.
struct Comparison {
    std::string sTitle;
    std::size_t iItems;
    std::string sOurs;
    std::string sFloor;
    double dPerIteration;
    std::string sUnit;
    double dTarget;
};

// How the cost per unit grows from the smallest to the largest size, for one scenario.
struct Growth {
    std::string sTitle;
    Comparison smallest;
    Comparison largest;
    double dTarget;
};

// Peak against retained resident memory of the cold load of `iItems` items, held to `dTarget`
// unless that is 0.
struct MemoryFigure {
    std::size_t iItems;
    std::string sBenchmark;
    double dTarget;
};

struct Plan {
    // The size at which the targets hold; the other sizes give the growth.
    std::size_t iMainSize;
    std::vector<Comparison> comparisons;
    std::vector<Growth> growths;
    std::vector<MemoryFigure> memory;
};

// Registers every benchmark with Google Benchmark and answers what the summary compares.
Plan planRegister();

// Counters of the memory benchmarks.
inline constexpr const char* kszPeakPerItem = "peak_B/item";
inline constexpr const char* kszAfterPerItem = "after_B/item";

}  // namespace qel::bench
