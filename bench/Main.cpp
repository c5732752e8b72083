// Runs every scenario beside its floor and ends with a table of the ratios against their
// targets, all from the medians of this one run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "bench/Scenarios.h"

namespace qel::bench {
namespace {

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
            const bool boMedian =
                run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool boOnly = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (run.error_occurred) {
                m_boErrors = true;
            } else if (boMedian || boOnly) {
                m_figures[run.run_name.function_name] = Figure{
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit),
                    run.counters};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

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
    if (dTarget == 0) {
        return " | ";
    }
    char acCells[64];
    std::snprintf(acCells, sizeof acCells, "<= %.1f | %s", dTarget,
                  dValue <= dTarget ? "met" : "MISSED");
    return acCells;
}

std::string sMachine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string sLine, sModel = "unknown processor";
    while (std::getline(cpuinfo, sLine)) {
        if (sLine.starts_with("model name")) {
            sModel = sLine.substr(sLine.find(':') + 2);
            break;
        }
    }
    std::ifstream meminfo("/proc/meminfo");
    std::string sKey;
    double dKilobytes = 0;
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
    if (pOurs == nullptr || pFloor == nullptr) {
        return false;
    }
    dOurs = pOurs->dSeconds * 1e9 / row.dPerIteration;
    dFloor = pFloor->dSeconds * 1e9 / row.dPerIteration;
    return true;
}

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
        const double dPeak = pFigure->counters.at(kszPeakPerItem).value;
        const double dAfter = pFigure->counters.at(kszAfterPerItem).value;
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
        const double dRatio = dLargeOurs / dSmallOurs;
        std::printf("| %s, per %s at %zu / at %zu | | ours x%.2f | floor x%.2f | %.2f | %s |\n",
                    growth.sTitle.c_str(), growth.smallest.sUnit.c_str(), growth.largest.iItems,
                    growth.smallest.iItems, dRatio, dLargeFloor / dSmallFloor, dRatio,
                    sTargetCells(dRatio, growth.dTarget).c_str());
    }
}

}  // namespace
}  // namespace qel::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const qel::bench::Plan plan = qel::bench::planRegister();
    qel::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    qel::bench::vSummaryPrint(reporter, plan);
    benchmark::Shutdown();
    return reporter.boErrors() ? 1 : 0;
}
