#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bench/Counters.h"
#include "bench/Workload.h"

// What the programs that profile a cold load share: the floor and our load as measured parts,
// the medians of their rounds and their command line. The measured parts' names hold
// "profiled", so that callgrind can count each alone (--toggle-collect='*profiled*').
namespace qel::bench {

// The floor: pugixml loads the three level documents of `workload` into `documents`.
void vProfiledFloor(Workload& workload, std::optional<pugi::xml_document> (&documents)[3]);

// A cold load: the first query of `admin`, a new administrator, for the item `sId`.
void vProfiledLoad(definition::Admin& admin, const std::string& sId);

// One round of the floor and of a cold load of the item `sId` on a new administrator, each on
// a trimmed heap, added to `floor` and `load`.
void vFloorAndLoadSample(Workload& workload, const std::string& sId, std::vector<Sample>& floor,
                         std::vector<Sample>& load);

// Ends the program with `szWhat` on standard error, for a workload that does not read.
[[noreturn]] void vProfileFail(const char* szWhat);

double dMedian(std::vector<double> values);

// The median of each count of `samples`, per item of `iItems`.
struct CountsPerItem {
    double dFaults = 0;
    double dAllocations = 0;
    double dBytes = 0;
};
double dSecondsMedian(const std::vector<Sample>& samples);
CountsPerItem countsPerItemOf(const std::vector<Sample>& samples, std::size_t iItems);

// `PROGRAM [ROUNDS [SIZE...]]`: 5 rounds and all three sizes unless given.
struct ProfileArguments {
    int iRounds = 5;
    std::vector<std::size_t> sizes;
};
ProfileArguments profileArgumentsOf(int argc, char** argv);

}  // namespace qel::bench
