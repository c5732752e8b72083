// A host's start: 2,000 definitions of 20 to 200 items each, every one with a system, a user and
// a project document (the user document overrides every tenth item, the project document every
// thirtieth), and one query of each definition on a new administrator, in a random order. The
// floor opens, reads and parses the same files with pugixml, in the same order, and keeps the
// documents as the administrator keeps its trees. Rounds alternate between the two; the table
// gives the medians per definition, time with the range of the rounds.
//
//   qel_host_bench [ROUNDS]
//
// The documents go to a folder of their own below QEL_BENCH_DIR (else the temporary folder) and
// are removed at the end.

#include <malloc.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "Interfaces/Directories.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "bench/Counters.h"
#include "bench/Workload.h"

namespace qel::bench {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using definition::Item;
using definition::Node;

constexpr std::size_t kiDefinitions = 2'000;
constexpr std::size_t kiItemsMin = 20;
constexpr std::size_t kiItemsMax = 200;
constexpr std::size_t kiUserStride = 10;
constexpr std::size_t kiProjectStride = 30;
constexpr double kdTarget = 1.5;

struct Definition {
    std::string sId;
    std::size_t iItems = 0;
    // The item that the host asks for.
    std::string sQueryId;
};

// The tree of `level` of a definition of `iItems` items: every item at the system level, every
// tenth at the user level, every thirtieth at the project level, nested in three levels below
// the root as the large benchmark's documents are.
Node treeOf(const Definition& definition, cache::Level level) {
    const std::size_t iStride = level == iSys ? 1 : level == iUser ? kiUserStride : kiProjectStride;
    return nestedTreeMake(
        Item(definition.sId, "Definition " + definition.sId, "Generated items"),
        (definition.iItems + iStride - 1) / iStride,
        [iStride](std::size_t k) { return k * iStride; }, level);
}

double dMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <class Get>
double dMedianOf(const std::vector<Sample>& samples, Get get) {
    std::vector<double> values;
    values.reserve(samples.size());
    for (const Sample& sample : samples) {
        values.push_back(get(sample));
    }
    return dMedian(values);
}

class HostStart {
public:
    HostStart()
        : m_root(rootMake()), m_directories(m_root / "sys", {m_root / "user"}, m_root / "project") {
        std::filesystem::remove_all(m_root);
        std::mt19937_64 random(2'000);
        std::uniform_int_distribution<std::size_t> items(kiItemsMin, kiItemsMax);
        for (std::size_t i = 0; i < kiDefinitions; ++i) {
            Definition definition;
            definition.sId = "host" + std::to_string(i);
            definition.iItems = items(random);
            definition.sQueryId = sIdOf(random() % definition.iItems);
            for (cache::Level level : {iSys, iUser, iProject}) {
                vDocumentWrite(treeOf(definition, level),
                               levelFolder(m_root, level) / (definition.sId + ".xml"));
            }
            m_iItems += definition.iItems;
            m_definitions.push_back(std::move(definition));
        }
        std::shuffle(m_definitions.begin(), m_definitions.end(), random);
    }
    HostStart(const HostStart&) = delete;
    HostStart& operator=(const HostStart&) = delete;
    ~HostStart() {
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }

    std::size_t iItemsGet() const { return m_iItems; }

    // A new administrator asked once for an item of every definition.
    void vOurs() const {
        Directories::vInstanceSet(const_cast<DirectoriesFixed*>(&m_directories));
        std::unique_ptr<definition::Admin> pAdmin;
        Sample sample = sampleOf([&] {
            pAdmin = std::make_unique<definition::Admin>();
            for (const Definition& definition : m_definitions) {
                if (pAdmin->pItemGet(definition.sId, definition.sQueryId) == nullptr) {
                    std::fprintf(stderr, "%s does not answer %s\n", definition.sId.c_str(),
                                 definition.sQueryId.c_str());
                    std::exit(1);
                }
            }
        });
        Directories::vInstanceSet(nullptr);
        m_ours.push_back(sample);
        pAdmin.reset();
        ::malloc_trim(0);
    }

    // The same files opened, read and parsed, and kept.
    void vFloor() const {
        std::vector<pugi::xml_document> documents(3 * m_definitions.size());
        Sample sample = sampleOf([&] {
            std::size_t iDocument = 0;
            for (const Definition& definition : m_definitions) {
                for (cache::Level level : {iProject, iUser, iSys}) {
                    const std::filesystem::path path =
                        levelFolder(m_root, level) / (definition.sId + ".xml");
                    if (!documents[iDocument++].load_file(path.c_str())) {
                        std::fprintf(stderr, "pugixml cannot read %s\n", path.c_str());
                        std::exit(1);
                    }
                }
            }
        });
        m_floor.push_back(sample);
        documents.clear();
        ::malloc_trim(0);
    }

    void vPrint() const {
        const auto dDefinitions = static_cast<double>(m_definitions.size());
        const double dOurs = dMedianOf(m_ours, [](const Sample& s) { return s.dSeconds; });
        const double dFloor = dMedianOf(m_floor, [](const Sample& s) { return s.dSeconds; });
        std::printf(
            "\nA host's start: %zu definitions of %zu to %zu items (%zu items in all), "
            "three levels each, one query each; medians of %zu rounds, per definition:\n\n",
            m_definitions.size(), kiItemsMin, kiItemsMax, m_iItems, m_ours.size());
        std::printf(
            "| per definition | µs (range) | system calls | page faults | allocations | "
            "KiB asked of the heap |\n");
        std::printf("| --- | ---: | ---: | ---: | ---: | ---: |\n");
        const auto vRow = [dDefinitions](const char* szName, const std::vector<Sample>& samples) {
            std::vector<double> seconds;
            seconds.reserve(samples.size());
            for (const Sample& s : samples) {
                seconds.push_back(s.dSeconds);
            }
            const auto perDefinition = [&](auto get) {
                return dMedianOf(
                           samples,
                           [get](const Sample& s) { return static_cast<double>(get(s.counts)); }) /
                       dDefinitions;
            };
            std::printf(
                "| %s | %.1f (%.1f–%.1f) | %s | %.1f | %.0f | %.1f |\n", szName,
                dMedian(seconds) * 1e6 / dDefinitions,
                *std::min_element(seconds.begin(), seconds.end()) * 1e6 / dDefinitions,
                *std::max_element(seconds.begin(), seconds.end()) * 1e6 / dDefinitions,
                boSystemCallsCounted()
                    ? std::to_string(static_cast<long long>(perDefinition([](const Counts& c) {
                          return c.iSystemCalls;
                      }))).c_str()
                    : "n/a",
                perDefinition([](const Counts& c) { return c.iMinorFaults; }),
                perDefinition([](const Counts& c) { return c.iAllocations; }),
                perDefinition([](const Counts& c) { return c.iBytes; }) / 1024);
        };
        vRow("ours: first query of each definition on a new administrator", m_ours);
        vRow("floor: pugixml opens, reads and parses the same three files", m_floor);
        const double dRatio = dOurs / dFloor;
        std::printf("\n| host start | ours | floor | ours / floor | target | |\n");
        std::printf("| --- | ---: | ---: | ---: | ---: | --- |\n");
        std::printf("| %zu definitions | %.1f ms | %.1f ms | %.2f | <= %.1f | %s |\n",
                    m_definitions.size(), dOurs * 1e3, dFloor * 1e3, dRatio, kdTarget,
                    dRatio <= kdTarget ? "met" : "MISSED");
    }

private:
    static std::filesystem::path rootMake() {
        const char* szBase = std::getenv("QEL_BENCH_DIR");
        const std::filesystem::path base = szBase != nullptr
                                               ? std::filesystem::path(szBase)
                                               : std::filesystem::temp_directory_path();
        return base / ("qel-host-" + std::to_string(::getpid()));
    }

    std::filesystem::path m_root;
    DirectoriesFixed m_directories;
    std::vector<Definition> m_definitions;
    std::size_t m_iItems = 0;
    mutable std::vector<Sample> m_ours;
    mutable std::vector<Sample> m_floor;
};

}  // namespace
}  // namespace qel::bench

int main(int argc, char** argv) {
    qel::bench::vPugiCountingInstall();
    const int iRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const qel::bench::HostStart host;
    for (int i = 0; i < iRounds; ++i) {
        host.vFloor();
        host.vOurs();
    }
    host.vPrint();
    return 0;
}
