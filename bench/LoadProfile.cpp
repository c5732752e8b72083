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
#include "bench/Workload.h"

namespace qel::bench {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;

// The parts measured. Their names hold "profiled", so that callgrind can count each alone.
__attribute__((noinline)) void vProfiledFloor(Workload& workload,
                                              std::optional<pugi::xml_document> (&documents)[3]) {
    for (cache::Level level : {iProject, iUser, iSys}) {
        if (!documents[level].emplace().load_file(workload.documentPath(level).c_str())) {
            std::fprintf(stderr, "pugixml cannot read a generated document\n");
            std::exit(1);
        }
    }
}

__attribute__((noinline)) void vProfiledLoad(definition::Admin& admin, const std::string& sId) {
    if (admin.pItemGet(ksDefinitionId, sId) == nullptr) {
        std::fprintf(stderr, "the generated definition does not load\n");
        std::exit(1);
    }
}

__attribute__((noinline)) void vProfiledRead(Workload& workload, std::string (&texts)[3]) {
    for (cache::Level level : {iProject, iUser, iSys}) {
        utilities::FileVersion version;
        texts[level].reserve(
            static_cast<std::size_t>(std::filesystem::file_size(workload.documentPath(level))) + 1);
        utilities::fileSystemDefault().read(
            workload.documentPath(level), definition::XmlDocument::iSizeMax, texts[level], version);
    }
}

__attribute__((noinline)) void vProfiledDocuments(std::string (&texts)[3],
                                                  definition::CacheLevels<cache::Level>& levels) {
    for (cache::Level level : {iProject, iUser, iSys}) {
        definition::DocumentStream stream(std::move(texts[level]));
        definition::Node tree;
        if (!definition::XmlDocument(tree).boRead(stream)) {
            std::fprintf(stderr, "a generated document does not read\n");
            std::exit(1);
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

double dMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void vSizeProfile(std::size_t iItems, int iRounds) {
    Workload& workload = Workload::get(iItems);
    const std::string sFirstId = workload.sHitIdGet();
    std::vector<Sample> samples[kiParts];
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        {
            std::optional<pugi::xml_document> documents[3];
            vHeapTrim();
            samples[0].push_back(sampleOf([&] { vProfiledFloor(workload, documents); }));
        }
        {
            std::unique_ptr<definition::Admin> pAdmin = workload.adminMake();
            vHeapTrim();
            samples[1].push_back(sampleOf([&] { vProfiledLoad(*pAdmin, sFirstId); }));
        }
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
    const auto dItems = static_cast<double>(iItems);
    const double dFloor = dMedian([&] {
        std::vector<double> v;
        for (const Sample& s : samples[0]) {
            v.push_back(s.dSeconds);
        }
        return v;
    }());
    for (std::size_t iPart = 0; iPart < kiParts; ++iPart) {
        std::vector<double> seconds, faults, allocations, bytes;
        for (const Sample& s : samples[iPart]) {
            seconds.push_back(s.dSeconds);
            faults.push_back(static_cast<double>(s.counts.iMinorFaults));
            allocations.push_back(static_cast<double>(s.counts.iAllocations));
            bytes.push_back(static_cast<double>(s.counts.iBytes));
        }
        const double dSeconds = dMedian(seconds);
        std::printf("| %zu | %s | %.1f (%.1f–%.1f) | %.2f | %.3f | %.2f | %.1f |\n", iItems,
                    kaszParts[iPart], dSeconds * 1e3,
                    *std::min_element(seconds.begin(), seconds.end()) * 1e3,
                    *std::max_element(seconds.begin(), seconds.end()) * 1e3, dSeconds / dFloor,
                    dMedian(faults) / dItems, dMedian(allocations) / dItems,
                    dMedian(bytes) / dItems);
    }
}

}  // namespace
}  // namespace qel::bench

int main(int argc, char** argv) {
    qel::bench::vPugiCountingInstall();
    const int iRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<std::size_t> sizes;
    for (int i = 2; i < argc; ++i) {
        sizes.push_back(static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)));
    }
    if (sizes.empty()) {
        sizes = {10'000, 100'000, 1'000'000};
    }
    const char* szTunables = std::getenv("GLIBC_TUNABLES");
    std::printf("\nProfile of a cold load, %d rounds, medians (GLIBC_TUNABLES=%s):\n\n", iRounds,
                szTunables == nullptr ? "" : szTunables);
    std::printf(
        "| items | part | ms (range) | / floor | page faults per item | allocations per item | "
        "bytes asked per item |\n");
    std::printf("| ---: | --- | ---: | ---: | ---: | ---: | ---: |\n");
    for (std::size_t iItems : sizes) {
        qel::bench::vSizeProfile(iItems, iRounds);
    }
    return 0;
}
