// A cold load beside a peer: for each size, the wall time, the minor page faults, the heap
// allocations and the bytes asked of the heap, per item, of the floor (pugixml loading the three
// level documents), of our cold load (the first query of a new administrator) and of
// Boost.PropertyTree reading the same three files and finding the same item, the highest level
// first. Rounds alternate between the three; each figure is the median of the rounds.
//
//   qel_peer_profile [ROUNDS [SIZE...]]
//
// The peer keeps three trees of the documents as they stand and merges nothing: a program built
// on it would walk the levels on every query. Allocations are counted as bench/Counters.h says.

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <pugixml.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/Counters.h"
#include "bench/LoadProfiling.h"
#include "bench/Workload.h"

namespace qel::bench {
namespace {

using boost::property_tree::ptree;
using cache::iProject;
using cache::iSys;
using cache::iUser;

// The item of id `sId` below `node`, in pre-order, as the peer's tree holds it.
const ptree* pPeerItemFind(const ptree& node, const std::string& sId) {
    for (const auto& [sName, child] : node) {
        if (sName != "item") {
            continue;
        }
        if (child.get<std::string>("<xmlattr>.id", "") == sId) {
            return &child;
        }
        if (const ptree* pFound = pPeerItemFind(child, sId)) {
            return pFound;
        }
    }
    return nullptr;
}

__attribute__((noinline)) void vProfiledPeer(Workload& workload, ptree (&trees)[3],
                                             const std::string& sId) {
    for (cache::Level level : {iProject, iUser, iSys}) {
        boost::property_tree::read_xml(workload.documentPath(level).string(), trees[level]);
    }
    for (cache::Level level : {iProject, iUser, iSys}) {
        if (const auto root = trees[level].get_child_optional("definition");
            root && pPeerItemFind(*root, sId) != nullptr) {
            return;
        }
    }
    vProfileFail("the peer does not find the item");
}

constexpr const char* kaszParts[] = {
    "floor: pugixml loads the three files",
    "ours: cold load (first query of a new administrator)",
    "peer: Boost.PropertyTree reads the three files and finds the item",
};
constexpr std::size_t kiParts = std::size(kaszParts);

void vSizeProfile(std::size_t iItems, int iRounds) {
    Workload& workload = Workload::get(iItems);
    const std::string sId = workload.sHitIdGet();
    std::vector<Sample> samples[kiParts];
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        vFloorAndLoadSample(workload, sId, samples[0], samples[1]);
        {
            ptree trees[3];
            vHeapTrim();
            samples[2].push_back(sampleOf([&] { vProfiledPeer(workload, trees, sId); }));
        }
        vHeapTrim();
    }
    const double dFloor = dSecondsMedian(samples[0]);
    const double dPeer = dSecondsMedian(samples[2]);
    for (std::size_t iPart = 0; iPart < kiParts; ++iPart) {
        const double dSeconds = dSecondsMedian(samples[iPart]);
        const CountsPerItem counts = countsPerItemOf(samples[iPart], iItems);
        std::printf("| %zu | %s | %.1f | %.2f | %.2f | %.3f | %.2f | %.1f |\n", iItems,
                    kaszParts[iPart], dSeconds * 1e3, dSeconds / dFloor, dPeer / dSeconds,
                    counts.dFaults, counts.dAllocations, counts.dBytes);
    }
}

}  // namespace
}  // namespace qel::bench

int main(int argc, char** argv) {
    qel::bench::vPugiCountingInstall();
    const qel::bench::ProfileArguments arguments = qel::bench::profileArgumentsOf(argc, argv);
    std::printf("\nA cold load beside a peer, %d rounds, medians:\n\n", arguments.iRounds);
    std::printf(
        "| items | part | ms | / floor | peer / this | page faults per item | allocations per "
        "item | bytes asked per item |\n");
    std::printf("| ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    for (std::size_t iItems : arguments.sizes) {
        qel::bench::vSizeProfile(iItems, arguments.iRounds);
    }
    return 0;
}
