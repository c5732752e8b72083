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

// How the cost per unit grows from the smallest to the largest size, for one scenario: ours
// alone, or, when `boAgainstFloor`, ours divided by the floor's growth.
struct Growth {
    std::string sTitle;
    Comparison smallest;
    Comparison largest;
    double dTarget;
    bool boAgainstFloor;
};

// The resident memory of the cold load of `iItems` items: what it holds afterwards, held to
// `dAfterTarget` bytes per item, and its peak against that, held to `dTarget`; 0 for none.
struct MemoryFigure {
    std::size_t iItems;
    std::string sBenchmark;
    double dTarget;
    double dAfterTarget;
};

struct Plan {
    // The size at which the targets hold; the other sizes give the growth.
    std::size_t iMainSize;
    std::vector<Comparison> comparisons;
    std::vector<Growth> growths;
    std::vector<MemoryFigure> memory;
    // The scenarios measured at every size, by title, for the picture of growth.
    std::vector<std::string> series;
};

// Registers every benchmark with Google Benchmark and answers what the summary compares.
Plan planRegister();

// Counters of the memory benchmarks.
inline constexpr const char* kszPeakPerItem = "peak_B/item";
inline constexpr const char* kszAfterPerItem = "after_B/item";

}  // namespace qel::bench
