// A publication that never ends, as when its writer was stopped while it published two levels,
// beside queries of another definition: the delay it adds to them, against the same queries with
// no publication under way, measured in the same run. The reader of the held-up definition
// waits with the administrator's mutex let go, so queries of other definitions go on. Prints a
// table of the figures against their target; exits 1 when it is missed.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Directories.h"
#include "Interfaces/FileSystem.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Source/Core/Utilities/Cache/PublicationRecord.h"

namespace qel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using definition::Admin;

constexpr std::chrono::seconds kMeasured{2};
// The most a publication under way in one definition may delay a query of another.
constexpr double kdDelayTargetMs = 10.0;

void vDocumentWrite(const fs::path& document, const std::string& sId) {
    std::ofstream stream(document, std::ios::binary | std::ios::trunc);
    stream << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<definition id=\"" << sId
           << "\" name=\"\" description=\"\">\n";
    for (int i = 0; i < 100; ++i) {
        stream << "  <item id=\"x" << i << "\" name=\"n\" description=\"\"/>\n";
    }
    stream << "</definition>\n";
}

struct Latencies {
    double dMedianMs = 0;
    double dP99Ms = 0;
    double dMaxMs = 0;
    long iQueries = 0;
};

// Queries of "b" for kMeasured, one after another.
Latencies latenciesMeasure(Admin& admin) {
    std::vector<double> samples;
    const Clock::time_point end = Clock::now() + kMeasured;
    while (Clock::now() < end) {
        const Clock::time_point start = Clock::now();
        if (admin.pItemGet("b", "x7") == nullptr) {
            std::fprintf(stderr, "the query of b found nothing\n");
            std::exit(2);
        }
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return Latencies{samples[samples.size() / 2], samples[samples.size() * 99 / 100],
                     samples.back(), static_cast<long>(samples.size())};
}

void vRowPrint(const char* szScenario, const Latencies& latencies) {
    std::printf("%-44s %9ld %10.4f %10.4f %10.3f\n", szScenario, latencies.iQueries,
                latencies.dMedianMs, latencies.dP99Ms, latencies.dMaxMs);
}

}  // namespace
}  // namespace qel::bench

int main() {
    using namespace qel;
    using namespace qel::bench;
    const fs::path root =
        fs::temp_directory_path() / ("qel-publication-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path folder = root / "user" / "Definitions";
    fs::create_directories(folder);
    fs::create_directories(root / "project" / "Definitions");
    DirectoriesFixed directories(root / "sys", {root / "user"}, root / "project");
    Directories::vInstanceSet(&directories);
    vDocumentWrite(folder / "a.xml", "a");
    vDocumentWrite(folder / "b.xml", "b");

    int iStatus = 0;
    {
        Admin admin;
        admin.pItemGet("b", "x7");
        const Latencies floor = latenciesMeasure(admin);

        // A publication of "a" under way, by a process that runs: this one.
        const utilities::ProcessMark own = utilities::fileSystemDefault().processOwnGet();
        std::ofstream(utilities::publicationRecordPathOf(folder / "a.xml"))
            << "qel-publication 1 1 " << own.iProcess << ' ' << own.iBoot << ' ' << own.iMachine
            << '\n';
        std::atomic<bool> boStop{false};
        std::atomic<long> iHeld{0};
        std::thread heldReader([&] {
            while (!boStop) {
                admin.pItemGet("a", "x7");
                ++iHeld;
            }
        });
        const Latencies stalled = latenciesMeasure(admin);
        boStop = true;
        heldReader.join();

        std::printf("%-44s %9s %10s %10s %10s\n", "queries of b", "queries", "median ms", "p99 ms",
                    "max ms");
        vRowPrint("no publication under way (floor)", floor);
        vRowPrint("a publication of a that never ends", stalled);
        const double dDelayMs = stalled.dMaxMs - floor.dMaxMs;
        const bool boMet = dDelayMs <= kdDelayTargetMs;
        std::printf(
            "delay of the slowest query: %.3f ms (target at most %.0f ms): %s; the "
            "reader of a gave up %ld times after its %lld ms wait\n",
            dDelayMs, kdDelayTargetMs, boMet ? "met" : "MISSED", iHeld.load(),
            static_cast<long long>(Admin::kPublicationWaitDefault.count()));
        iStatus = boMet ? 0 : 1;
    }
    Directories::vInstanceSet(nullptr);
    fs::remove_all(root);
    return iStatus;
}
