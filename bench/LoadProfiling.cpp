/*
 * Measures a cold load beside its pugixml floor and reduces the samples to medians. Each call of
 * vFloorAndLoadSample appends one sample to each of two vectors that the caller keeps across
 * rounds; dSecondsMedian and countsPerItemOf then reduce such a vector, so they need at least one
 * round. profileArgumentsOf sees to that by raising the round count to 1 or more.
 */
#include "bench/LoadProfiling.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qel::bench {

void vProfileFail(const char* szWhat) {
    std::fprintf(stderr, "%s\n", szWhat);
    std::exit(1);
}

// Stays out of line so that a profiler can find it by name.
__attribute__((noinline)) void vProfiledFloor(Workload& workload,
                                              std::optional<pugi::xml_document> (&documents)[3]) {
    for (cache::Level level : {cache::iProject, cache::iUser, cache::iSys}) {
        if (!documents[level].emplace().load_file(workload.documentPath(level).c_str())) {
            vProfileFail("pugixml cannot read a generated document");
        }
    }
}

__attribute__((noinline)) void vProfiledLoad(definition::Admin& admin, const std::string& sId) {
    if (admin.pItemGet(ksDefinitionId, sId) == nullptr) {
        vProfileFail("the generated definition does not load");
    }
}

void vFloorAndLoadSample(Workload& workload, const std::string& sId, std::vector<Sample>& floor,
                         std::vector<Sample>& load) {
    {
        // Declared outside the measured call so that freeing the trees is not counted, and inside
        // a block so that they are gone before the load's turn.
        std::optional<pugi::xml_document> documents[3];
        vHeapTrim();
        floor.push_back(sampleOf([&] { vProfiledFloor(workload, documents); }));
    }
    std::unique_ptr<definition::Admin> pAdmin = workload.adminMake();
    vHeapTrim();
    load.push_back(sampleOf([&] { vProfiledLoad(*pAdmin, sId); }));
}

// Sorts its own copy, so the caller's order stays. 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5; the vector
// must not be empty.
double dMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double dSecondsMedian(const std::vector<Sample>& samples) {
    std::vector<double> seconds;
    seconds.reserve(samples.size());
    for (const Sample& s : samples) {
        seconds.push_back(s.dSeconds);
    }
    return dMedian(seconds);
}

CountsPerItem countsPerItemOf(const std::vector<Sample>& samples, std::size_t iItems) {
    std::vector<double> faults, allocations, bytes;
    for (const Sample& s : samples) {
        faults.push_back(static_cast<double>(s.counts.iMinorFaults));
        allocations.push_back(static_cast<double>(s.counts.iAllocations));
        bytes.push_back(static_cast<double>(s.counts.iBytes));
    }
    const auto dItems = static_cast<double>(iItems);
    return {dMedian(faults) / dItems, dMedian(allocations) / dItems, dMedian(bytes) / dItems};
}

ProfileArguments profileArgumentsOf(int argc, char** argv) {
    ProfileArguments arguments;
    if (argc > 1) {
        // atoi yields 0 for text that is no number, so "abc" runs one round, as "-3" does.
        arguments.iRounds = std::max(1, std::atoi(argv[1]));
    }
    for (int i = 2; i < argc; ++i) {
        arguments.sizes.push_back(static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)));
    }
    if (arguments.sizes.empty()) {
        arguments.sizes = {10'000, 100'000, 1'000'000};
    }
    return arguments;
}

}  // namespace qel::bench
