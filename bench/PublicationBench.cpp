// A busy writer that publishes two levels of one definition as fast as it can (large documents,
// an item moved between the levels each time), with a reader of that definition refreshing it
// again and again through the same administrator, beside queries of another definition: the
// delay the reader's refreshes add to those queries beyond the longest refresh itself (which
// reads the documents under the administrator's mutex), against the same queries with nobody
// writing, measured in the same run, and how many of the reader's refreshes were held up past
// their wait. Prints a table of the figures against their targets; exits 1 when one is missed.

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
// The most a publication in one definition may delay a query of another, beyond the time the
// refresh that reads its documents takes.
constexpr double kdDelayTargetMs = 10.0;

// The largest share of the reader's refreshes that may be held up past their wait.
constexpr double kdHeldTarget = 0.0;

void vDocumentWrite(const fs::path& document, const std::string& sId, int iItems) {
    std::ofstream stream(document, std::ios::binary | std::ios::trunc);
    stream << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<definition id=\"" << sId
           << "\" name=\"\" description=\"\">\n";
    for (int i = 0; i < iItems; ++i) {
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

// Moves "x7" of "a" between the user and the project level in one write access after another,
// until told to stop; counts the publications.
void vWriterRun(const std::atomic<bool>& boStop, std::atomic<long>& iPublications) {
    Admin writer;
    while (!boStop) {
        definition::WriteAccess access = writer.writeAccessGet("a");
        if (!access.boLock(cache::iUser) || !access.boLock(cache::iProject)) {
            continue;
        }
        const bool boAtUser =
            writer.pItemGet("a", "x7") != nullptr &&
            access.itemRemove("x7", cache::iUser) == definition::EditResult::iDone;
        if (boAtUser) {
            static_cast<void>(
                access.itemSet("a", definition::Item("x7", "n", ""), cache::iProject));
        } else {
            static_cast<void>(access.itemRemove("x7", cache::iProject));
            static_cast<void>(access.itemSet("a", definition::Item("x7", "n", ""), cache::iUser));
        }
        if (definition::boAllSaved(access.release())) {
            ++iPublications;
        }
    }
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
    // "a" about 1 MB at each of the two levels, "b" small.
    vDocumentWrite(folder / "a.xml", "a", 20'000);
    vDocumentWrite(root / "project" / "Definitions" / "a.xml", "a", 20'000);
    vDocumentWrite(folder / "b.xml", "b", 100);

    int iStatus = 0;
    {
        Admin admin;
        static_cast<void>(admin.pItemGet("b", "x7"));  // loads the definition
        const Latencies floor = latenciesMeasure(admin);

        std::atomic<bool> boStop{false};
        std::atomic<long> iPublications{0};
        std::atomic<long> iRefreshes{0};
        std::atomic<long> iHeld{0};
        std::atomic<double> dRefreshMaxMs{0};
        std::thread writer([&] { vWriterRun(boStop, iPublications); });
        std::thread reader([&] {
            while (!boStop) {
                const Clock::time_point refreshed = Clock::now();
                static_cast<void>(admin.writeAccessGet("a"));
                dRefreshMaxMs = std::max(
                    dRefreshMaxMs.load(),
                    std::chrono::duration<double, std::milli>(Clock::now() - refreshed).count());
                ++iRefreshes;
                if (admin.publicationHoldGet("a")) {
                    ++iHeld;
                }
            }
        });
        const Clock::time_point start = Clock::now();
        const Latencies busy = latenciesMeasure(admin);
        const double dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        boStop = true;
        writer.join();
        reader.join();

        std::printf("%-44s %9s %10s %10s %10s\n", "queries of b", "queries", "median ms", "p99 ms",
                    "max ms");
        vRowPrint("nobody writing (floor)", floor);
        vRowPrint("a busy writer of a, a reader of a", busy);
        const double dDelayMs = busy.dMaxMs - floor.dMaxMs - dRefreshMaxMs;
        const double dHeld =
            iRefreshes == 0 ? 1.0 : static_cast<double>(iHeld) / static_cast<double>(iRefreshes);
        const bool boDelayMet = dDelayMs <= kdDelayTargetMs;
        const bool boHeldMet = dHeld <= kdHeldTarget && iRefreshes > 0;
        std::printf(
            "delay of the slowest query beyond the longest refresh of a (%.1f ms): %.3f ms "
            "(target at most %.0f ms): %s\n"
            "refreshes of a held up past their %lld ms wait: %ld of %ld (target at most %.0f %%): "
            "%s; %.0f publications of two levels a second\n",
            dRefreshMaxMs.load(), dDelayMs, kdDelayTargetMs, boDelayMet ? "met" : "MISSED",
            static_cast<long long>(Admin::kPublicationWaitDefault.count()), iHeld.load(),
            iRefreshes.load(), kdHeldTarget * 100, boHeldMet ? "met" : "MISSED",
            static_cast<double>(iPublications) / dSeconds);
        iStatus = boDelayMet && boHeldMet ? 0 : 1;
    }
    Directories::vInstanceSet(nullptr);
    fs::remove_all(root);
    return iStatus;
}
