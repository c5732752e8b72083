// The profile of a cold load beside its floor: for each size, the wall time, the minor page
// faults, the heap allocations and the bytes asked of the heap, per item, of a whole cold load
// (the first query of a new administrator), of its steps one by one, and of the floor (pugixml
// loading the same three files). Rounds alternate between them; each figure is the median of the
// rounds, with their range beside the time.
//
//   qel_load_profile [ROUNDS [SIZE...]]
//
// Allocations are counted as bench/Counters.h says. Under callgrind, with
// --toggle-collect='*profiled*', the instructions of each measured part count on their own
// (scripts/load-profile.sh).

#include <malloc.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Interfaces/FileSystem.h"
#include "Interfaces/XmlDocument.h"
#include "Source/Resource/Definition/DefinitionCacheLevels.h"
#include "bench/Counters.h"
#include "bench/LoadProfiling.h"
#include "bench/Workload.h"

namespace qel::bench {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;

// The steps of a load, measured one by one beside the whole.
__attribute__((noinline)) void vProfiledRead(Workload& workload, std::string (&texts)[3]) {
    for (cache::Level level : {iProject, iUser, iSys}) {
        utilities::FileVersion version;
        texts[level].reserve(
            static_cast<std::size_t>(std::filesystem::file_size(workload.documentPath(level))) + 1);
        utilities::fileSystemDefault().read(workload.documentPath(level),
                                            definition::XmlDocument::kiSizeMax, texts[level],
                                            version);
    }
}

__attribute__((noinline)) void vProfiledDocuments(std::string (&texts)[3],
                                                  definition::CacheLevels<cache::Level>& levels) {
    for (cache::Level level : {iProject, iUser, iSys}) {
        definition::DocumentStream stream(std::move(texts[level]));
        definition::Node tree;
        if (!definition::XmlDocument(tree).boRead(stream)) {
            vProfileFail("a generated document does not read");
        }
        levels.vCacheSet(level, std::move(tree), false);
    }
}

__attribute__((noinline)) void vProfiledMerged(definition::CacheLevels<cache::Level>& levels) {
    levels.vUpdate();
}

constexpr const char* kaszParts[] = {
    "floor: pugixml loads the three files", "ours: cold load (first query of a new administrator)",
    "ours, step: read the three files",     "ours, step: read the documents into level trees",
    "ours, step: build the merged view",
};
constexpr std::size_t kiParts = std::size(kaszParts);

void vSizeProfile(std::size_t iItems, int iRounds) {
    Workload& workload = Workload::get(iItems);
    const std::string sFirstId = workload.sHitIdGet();
    std::vector<Sample> samples[kiParts];
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        vFloorAndLoadSample(workload, sFirstId, samples[0], samples[1]);
        {
            std::string texts[3];
            definition::CacheLevels<cache::Level> levels;
            vHeapTrim();
            samples[2].push_back(sampleOf([&] { vProfiledRead(workload, texts); }));
            samples[3].push_back(sampleOf([&] { vProfiledDocuments(texts, levels); }));
            samples[4].push_back(sampleOf([&] { vProfiledMerged(levels); }));
        }
        vHeapTrim();
    }
    const double dFloor = dSecondsMedian(samples[0]);
    for (std::size_t iPart = 0; iPart < kiParts; ++iPart) {
        std::vector<double> seconds;
        for (const Sample& s : samples[iPart]) {
            seconds.push_back(s.dSeconds);
        }
        const double dSeconds = dMedian(seconds);
        const CountsPerItem counts = countsPerItemOf(samples[iPart], iItems);
        std::printf("| %zu | %s | %.1f (%.1f–%.1f) | %.2f | %.3f | %.2f | %.1f |\n", iItems,
                    kaszParts[iPart], dSeconds * 1e3,
                    *std::min_element(seconds.begin(), seconds.end()) * 1e3,
                    *std::max_element(seconds.begin(), seconds.end()) * 1e3, dSeconds / dFloor,
                    counts.dFaults, counts.dAllocations, counts.dBytes);
    }
}

}  // namespace
}  // namespace qel::bench

int main(int argc, char** argv) {
    qel::bench::vPugiCountingInstall();
    const qel::bench::ProfileArguments arguments = qel::bench::profileArgumentsOf(argc, argv);
    const char* szTunables = std::getenv("GLIBC_TUNABLES");
    std::printf("\nProfile of a cold load, %d rounds, medians (GLIBC_TUNABLES=%s):\n\n",
                arguments.iRounds, szTunables == nullptr ? "" : szTunables);
    std::printf(
        "| items | part | ms (range) | / floor | page faults per item | allocations per item | "
        "bytes asked per item |\n");
    std::printf("| ---: | --- | ---: | ---: | ---: | ---: | ---: |\n");
    for (std::size_t iItems : arguments.sizes) {
        qel::bench::vSizeProfile(iItems, arguments.iRounds);
    }
    return 0;
}
