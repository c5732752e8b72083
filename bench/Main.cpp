// Runs every scenario beside its floor and ends with a table of the ratios against their
// targets, all from the medians of this one run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "bench/Footprint.h"
#include "bench/Scenarios.h"

namespace qel::bench {
namespace {

// Real time of one iteration in seconds, whatever unit the benchmark reports in, with the counters
// of the same run.
struct Figure {
    double dSeconds = 0;
    benchmark::UserCounters counters;
};

// Shows the runs as the console reporter does and keeps each benchmark's median (or its only
// run) for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Repeated benchmarks arrive as several aggregates (mean, median and so on); the
            // others are shown but not kept.
            const bool boMedian =
                run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // The load_memory benchmarks run once without repetitions, so they have no median and
            // are taken from their iteration run.
            const bool boOnly = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            // A failed run leaves no figure, so the tables drop its row instead of showing a wrong
            // time; the flag stays set for the exit status.
            if (run.error_occurred) {
                m_boErrors = true;
            } else if (boMedian || boOnly) {
                // The key is the bare registered name, without suffixes such as the repeat count,
                // so it equals the names that the plan holds. The adjusted time is in the run's
                // own unit: 250 ms divided by 1e3 gives 0.25 s.
                m_figures[run.run_name.function_name] = Figure{
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit),
                    run.counters};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Null when the benchmark was filtered out on the command line or failed. The pointer leads
    // into the map, so it must not outlive the reporter.
    const Figure* pFigureGet(const std::string& sName) const {
        auto it = m_figures.find(sName);
        return it == m_figures.end() ? nullptr : &it->second;
    }
    bool boErrors() const { return m_boErrors; }

private:
    std::map<std::string, Figure> m_figures;
    bool m_boErrors = false;
};

// The target and verdict columns; both empty where no target applies.
std::string sTargetCells(double dValue, double dTarget) {
    // Zero stands for no target. The single bar still separates two cells, which keeps the row's
    // column count.
    if (dTarget == 0) {
        return " | ";
    }
    char acCells[64];
    // Lower is better and equality meets the target. The unrounded value is compared, so a ratio
    // of 2.004, printed as 2.00, misses a target of 2.0.
    std::snprintf(acCells, sizeof acCells, "<= %.1f | %s", dTarget,
                  dValue <= dTarget ? "met" : "MISSED");
    return acCells;
}

std::string sMachine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string sLine, sModel = "unknown processor";
    while (std::getline(cpuinfo, sLine)) {
        if (sLine.starts_with("model name")) {
            // Skips the colon and the space after it. The first processor's entry is enough;
            // without such a line the fallback text stays.
            sModel = sLine.substr(sLine.find(':') + 2);
            break;
        }
    }
    std::ifstream meminfo("/proc/meminfo");
    std::string sKey;
    double dKilobytes = 0;
    // The first line of meminfo is the total memory as a key and a number in kB; 16777216 kB
    // divided by 1024 twice is 16 GiB. If the file cannot be read, the figure stays 0.
    meminfo >> sKey >> dKilobytes;
    char acMachine[256];
    std::snprintf(acMachine, sizeof acMachine, "%s, %u cores, %.0f GiB", sModel.c_str(),
                  std::thread::hardware_concurrency(), dKilobytes / (1024.0 * 1024.0));
    return acMachine;
}

// The cost of one unit of work, in nanoseconds.
bool boPerUnit(const MedianReporter& reporter, const Comparison& row, double& dOurs,
               double& dFloor) {
    const Figure* pOurs = reporter.pFigureGet(row.sOurs);
    const Figure* pFloor = reporter.pFigureGet(row.sFloor);
    // Both sides are needed for a ratio. On false the output values are left unset, so callers
    // must skip the row.
    if (pOurs == nullptr || pFloor == nullptr) {
        return false;
    }
    // Seconds per iteration become nanoseconds per unit: a list query of 1,000 ids that takes 50
    // us costs 50e-6 * 1e9 / 1000 = 50 ns per id.
    dOurs = pOurs->dSeconds * 1e9 / row.dPerIteration;
    dFloor = pFloor->dSeconds * 1e9 / row.dPerIteration;
    return true;
}

// Prints one Markdown table from three sources in turn: time against the floor, memory of a load,
// and growth between two sizes. Rows whose benchmarks have no figure are left out, so a filtered
// run prints a shorter table.
void vSummaryPrint(const MedianReporter& reporter, const Plan& plan) {
    std::printf(
        "\nFigures: medians of repeated runs; each ratio compares ours with its floor as measured "
        "in this run.\nTargets hold at %zu items; the other sizes give the growth.\n",
        plan.iMainSize);
    std::printf("Machine: %s\n\n", sMachine().c_str());
    std::printf("| scenario | items | ours | floor | ours / floor | target | |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | --- |\n");
    for (const Comparison& row : plan.comparisons) {
        double dOurs, dFloor;
        if (!boPerUnit(reporter, row, dOurs, dFloor)) {
            continue;
        }
        const double dRatio = dOurs / dFloor;
        std::printf("| %s | %zu | %.1f ns/%s | %.1f ns/%s | %.2f | %s |\n", row.sTitle.c_str(),
                    row.iItems, dOurs, row.sUnit.c_str(), dFloor, row.sUnit.c_str(), dRatio,
                    sTargetCells(dRatio, row.dTarget).c_str());
    }
    for (const MemoryFigure& memory : plan.memory) {
        const Figure* pFigure = reporter.pFigureGet(memory.sBenchmark);
        if (pFigure == nullptr) {
            continue;
        }
        // at() throws if the counter is absent, so the memory benchmark has to set both counters
        // under these names.
        const double dPeak = pFigure->counters.at(kszPeakPerItem).value;
        const double dAfter = pFigure->counters.at(kszAfterPerItem).value;
        std::string sAfterTarget = " | ";
        // This target is in bytes per item rather than a ratio, hence its own format beside
        // sTargetCells.
        if (memory.dAfterTarget != 0) {
            char acCells[64];
            std::snprintf(acCells, sizeof acCells, "<= %.0f B | %s", memory.dAfterTarget,
                          dAfter <= memory.dAfterTarget ? "met" : "MISSED");
            sAfterTarget = acCells;
        }
        std::printf("| 3 load memory held after | %zu | %.0f B/item | | | %s |\n", memory.iItems,
                    dAfter, sAfterTarget.c_str());
        // Both figures are already above what the process held before the load. A peak of 650 B
        // over 600 B held gives 1.08, within a target of 1.1.
        const double dRatio = dPeak / dAfter;
        std::printf(
            "| 3 load memory, peak / after | %zu | peak %.0f B/item | after %.0f B/item "
            "| %.2f | %s |\n",
            memory.iItems, dPeak, dAfter, dRatio, sTargetCells(dRatio, memory.dTarget).c_str());
    }
    for (const Growth& growth : plan.growths) {
        double dSmallOurs, dSmallFloor, dLargeOurs, dLargeFloor;
        if (!boPerUnit(reporter, growth.smallest, dSmallOurs, dSmallFloor) ||
            !boPerUnit(reporter, growth.largest, dLargeOurs, dLargeFloor)) {
            continue;
        }
        // The costs are per unit, so work that grows linearly with the items gives 1.0; 40 ns at
        // the small size and 50 ns at the large one give 1.25.
        const double dOurs = dLargeOurs / dSmallOurs;
        const double dFloor = dLargeFloor / dSmallFloor;
        // Dividing by the floor's growth takes out what slows both sides alike: ours x3.00 over
        // floor x2.50 is 1.20, which meets a target of 1.3.
        const double dRatio = growth.boAgainstFloor ? dOurs / dFloor : dOurs;
        std::printf("| %s, per %s at %zu / at %zu%s | | ours x%.2f | floor x%.2f | %.2f | %s |\n",
                    growth.sTitle.c_str(), growth.smallest.sUnit.c_str(), growth.largest.iItems,
                    growth.smallest.iItems, growth.boAgainstFloor ? ", against the floor's" : "",
                    dOurs, dFloor, dRatio, sTargetCells(dRatio, growth.dTarget).c_str());
    }
}

// The bytes per item of a loaded definition by structure, beside what the process holds.
void vFootprintPrint(const MedianReporter& reporter, const Plan& plan) {
    const Footprint footprint = footprintMeasure(plan.iMainSize);
    const auto dItems = static_cast<double>(footprint.iItems);
    // Stays 0 when the memory benchmark of this size has no figure; the two rows that depend on it
    // are then omitted.
    double dHeld = 0;
    for (const MemoryFigure& memory : plan.memory) {
        if (const Figure* pFigure = reporter.pFigureGet(memory.sBenchmark);
            pFigure != nullptr && memory.iItems == footprint.iItems) {
            dHeld = pFigure->counters.at(kszAfterPerItem).value;
        }
    }
    std::printf("\nBytes per item of a loaded definition of %zu items, by structure:\n\n",
                footprint.iItems);
    std::printf("| structure | B/item |\n| --- | ---: |\n");
    const std::pair<const char*, double> aRows[] = {
        {"tree nodes (`Node`: item and child-map header)", footprint.dTreeNodes},
        {"child-map nodes (links and key string object)", footprint.dMapNodes},
        {"long strings of the trees (keys and fields)", footprint.dTreeStrings},
        {"merged entries (`CacheEntry`)", footprint.dEntries},
        {"long strings of the merged entries", footprint.dEntryStrings},
        {"index table", footprint.dTable},
    };
    for (const auto& [szName, dBytes] : aRows) {
        std::printf("| %s | %.0f |\n", szName, dBytes / dItems);
    }
    std::printf("| all of the above, as asked of the heap | %.0f |\n", footprint.dTotal() / dItems);
    if (dHeld > 0) {
        // The held figure is already per item, while the footprint's total still has to be
        // divided: 620 B held less 590 B asked for leaves 30 B.
        std::printf(
            "| allocator overhead and the rest (held after the load, less the above) | %.0f |\n",
            dHeld - footprint.dTotal() / dItems);
        std::printf("| held after the load (measured) | %.0f |\n", dHeld);
    }
    std::printf("| the least the data model needs | %.0f |\n", footprint.dLeast / dItems);
    std::printf("| the same, each long string at the size of its chunk of glibc's heap | %.0f |\n",
                footprint.dLeastOnHeap / dItems);
}

// Each scenario's cost per unit at every size, ours and the floor's, as tab-separated lines for
// the picture of growth.
void vSeriesWrite(const MedianReporter& reporter, const Plan& plan, const char* szPath) {
    // Replaces an earlier file at this path. Costs are written in nanoseconds per unit, unrounded
    // to the table's one decimal.
    std::ofstream file(szPath);
    file << "scenario\titems\tours\tfloor\tunit\n";
    for (const Comparison& row : plan.comparisons) {
        double dOurs, dFloor;
        if (boPerUnit(reporter, row, dOurs, dFloor)) {
            file << row.sTitle << '\t' << row.iItems << '\t' << dOurs << '\t' << dFloor << '\t'
                 << row.sUnit << '\n';
        }
    }
}

}  // namespace
}  // namespace qel::bench

int main(int argc, char** argv) {
    // Removes the flags that the library knows from argv, so whatever remains is a mistake and
    // ends the program before any workload is made.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Must precede the run, because it registers the benchmarks; the plan it returns carries the
    // names by which the reporter's figures are looked up afterwards.
    const qel::bench::Plan plan = qel::bench::planRegister();
    qel::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    qel::bench::vSummaryPrint(reporter, plan);
    qel::bench::vFootprintPrint(reporter, plan);
    // Where the costs per size go for the picture of growth, when asked.
    if (const char* szSeries = std::getenv("QEL_BENCH_SERIES")) {
        qel::bench::vSeriesWrite(reporter, plan, szSeries);
    }
    benchmark::Shutdown();
    // A missed target shows only in the tables; the status here reflects runs that reported an
    // error.
    return reporter.boErrors() ? 1 : 0;
}
