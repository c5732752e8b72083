// The scenarios, each measured beside its floor: the least work that gives the same result,
// written with the same libraries.

#include "bench/Scenarios.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/DefinitionWriteAccess.h"
#include "Source/Resource/Definition/DefinitionCacheLevels.h"
#include "bench/Workload.h"

namespace qel::bench {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using definition::Item;

// The smallest size only shows in the picture of growth; the growth figures run from the
// second to the largest.
constexpr std::size_t kaiSizes[] = {1'000, 10'000, 100'000, 1'000'000};
constexpr std::size_t kiMainSize = 100'000;
constexpr std::size_t kiGrowthFrom = 10'000;
constexpr std::size_t kiListIds = 1'000;
constexpr int kiRepetitions = 5;

using Clock = std::chrono::steady_clock;

double dSecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 1. One query of a random id, three in four of them hits.

void vQueryOurs(benchmark::State& state, std::size_t iItems) {
    Workload& workload = Workload::get(iItems);
    definition::Admin& admin = workload.adminLoadedGet();
    const std::vector<std::string>& ids = workload.queryIdsGet();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(admin.pItemGet(ksDefinitionId, ids[i++ % ids.size()]));
    }
}

void vQueryFloor(benchmark::State& state, std::size_t iItems) {
    Workload& workload = Workload::get(iItems);
    const ItemMap& items = workload.mergedMapGet();
    const std::vector<std::string>& ids = workload.queryIdsGet();
    std::size_t i = 0;
    for (auto _ : state) {
        auto it = items.find(std::string_view(ids[i++ % ids.size()]));
        benchmark::DoNotOptimize(it == items.end() ? nullptr : &it->second);
    }
}

// 2. A list query of 1,000 random ids, taken from a different stretch of ids each time.

std::vector<std::vector<std::string>> listsMake(const Workload& workload) {
    const std::vector<std::string>& ids = workload.queryIdsGet();
    std::vector<std::vector<std::string>> lists;
    for (std::size_t iStart = 0; iStart + kiListIds <= ids.size(); iStart += kiListIds) {
        lists.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(iStart),
                           ids.begin() + static_cast<std::ptrdiff_t>(iStart + kiListIds));
    }
    return lists;
}

void vListOurs(benchmark::State& state, std::size_t iItems) {
    Workload& workload = Workload::get(iItems);
    definition::Admin& admin = workload.adminLoadedGet();
    const std::vector<std::vector<std::string>> lists = listsMake(workload);
    std::size_t i = 0;
    for (auto _ : state) {
        std::vector<Item> items = admin.GetItems(ksDefinitionId, lists[i++ % lists.size()]);
        benchmark::DoNotOptimize(items.data());
    }
}

void vListFloor(benchmark::State& state, std::size_t iItems) {
    Workload& workload = Workload::get(iItems);
    const ItemMap& map = workload.mergedMapGet();
    const std::vector<std::vector<std::string>> lists = listsMake(workload);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::vector<std::string>& ids = lists[i++ % lists.size()];
        std::vector<Item> items;
        items.reserve(ids.size());
        for (const std::string& sId : ids) {
            if (auto it = map.find(std::string_view(sId)); it != map.end()) {
                items.push_back(it->second);
            }
        }
        benchmark::DoNotOptimize(items.data());
    }
}

// 3. The first query of a definition that no administrator has read yet: three documents read,
// trees built, merged view built. Making and dropping the administrator is not timed.

void vLoadOurs(benchmark::State& state, std::size_t iItems) {
    Workload& workload = Workload::get(iItems);
    const std::string sFirstId = workload.sHitIdGet();
    for (auto _ : state) {
        std::unique_ptr<definition::Admin> pAdmin = workload.adminMake();
        const Clock::time_point start = Clock::now();
        const Item* pItem = pAdmin->pItemGet(ksDefinitionId, sFirstId);
        state.SetIterationTime(dSecondsSince(start));
        if (pItem == nullptr) {
            state.SkipWithError("the generated definition does not load");
        }
        benchmark::DoNotOptimize(pItem);
        pAdmin.reset();
        // Each load starts on a heap as tidy as a new process's, not on one that still has to
        // sort the chunks of the previous load's trees.
        vHeapTrim();
    }
}

void vLoadFloor(benchmark::State& state, std::size_t iItems) {
    Workload& workload = Workload::get(iItems);
    for (auto _ : state) {
        std::optional<pugi::xml_document> documents[3];
        const Clock::time_point start = Clock::now();
        bool boOk = true;
        for (cache::Level level : {iProject, iUser, iSys}) {
            boOk =
                documents[level].emplace().load_file(workload.documentPath(level).c_str()) && boOk;
        }
        state.SetIterationTime(dSecondsSince(start));
        if (!boOk) {
            state.SkipWithError("the XML library cannot read a generated document");
        }
        benchmark::DoNotOptimize(documents);
        for (std::optional<pugi::xml_document>& document : documents) {
            document.reset();
        }
        vHeapTrim();
    }
}

// The resident memory of one cold load: its peak, and what stays once it is done, both above
// what the process held before and per item of the definition.
void vLoadMemory(benchmark::State& state, std::size_t iItems) {
    Workload& workload = Workload::get(iItems);
    const std::string sFirstId = workload.sHitIdGet();
    for (auto _ : state) {
        vHeapTrim();
        std::unique_ptr<definition::Admin> pAdmin = workload.adminMake();
        vPeakReset();
        const auto dBefore = static_cast<double>(iResidentBytes());
        benchmark::DoNotOptimize(pAdmin->pItemGet(ksDefinitionId, sFirstId));
        const auto dPeak = static_cast<double>(iPeakResidentBytes());
        vHeapTrim();
        const auto dAfter = static_cast<double>(iResidentBytes());
        const auto dItems = static_cast<double>(iItems);
        state.counters[kszPeakPerItem] = (dPeak - dBefore) / dItems;
        state.counters[kszAfterPerItem] = (dAfter - dBefore) / dItems;
    }
}

// 4. The rebuild of the merged view of a loaded definition.

void vRebuildOurs(benchmark::State& state, std::size_t iItems) {
    Workload& workload = Workload::get(iItems);
    definition::CacheLevels<cache::Level> levels;
    for (cache::Level level : {iSys, iUser, iProject}) {
        levels.vCacheSet(level, workload.treeMake(level), false);
    }
    levels.vUpdate();
    for (auto _ : state) {
        levels.vUpdate();
        benchmark::ClobberMemory();
    }
}

void vRebuildFloor(benchmark::State& state, std::size_t iItems) {
    const std::vector<Item> merged = Workload::get(iItems).mergedItemsMake();
    for (auto _ : state) {
        ItemMap map;
        map.reserve(merged.size());
        for (const Item& item : merged) {
            map.try_emplace(item.sIdGet(), item);
        }
        benchmark::DoNotOptimize(map);
    }
}

// 5. The destruction of a write access that locked the user level: the tree serialised and
// the document replaced on disk. Getting the access and its lock is not timed.

void vWriteOurs(benchmark::State& state, std::size_t iItems) {
    const std::unique_ptr<definition::Admin> pAdmin = Workload::get(iItems).writeAdminMake();
    const std::string sId(ksDefinitionId);
    for (auto _ : state) {
        std::optional<definition::WriteAccess> access(pAdmin->writeAccessGet(sId));
        if (!access->boLock(iUser)) {
            state.SkipWithError("cannot lock the user level");
            break;
        }
        const Clock::time_point start = Clock::now();
        access.reset();
        state.SetIterationTime(dSecondsSince(start));
    }
}

void vWriteFloor(benchmark::State& state, std::size_t iItems) {
    Workload& workload = Workload::get(iItems);
    const pugi::xml_document& document = workload.writeDocumentGet();
    const std::filesystem::path path =
        workload.writeRootGet() / "user" / "Definitions" / "floor.xml";
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::FILE* pFile = std::fopen(path.c_str(), "wb");
        if (pFile == nullptr) {
            state.SkipWithError("cannot open the floor's file");
            break;
        }
        pugi::xml_writer_file writer(pFile);
        document.save(writer, "  ");
        const bool boOk = std::fflush(pFile) == 0 && ::fsync(::fileno(pFile)) == 0;
        std::fclose(pFile);
        state.SetIterationTime(dSecondsSince(start));
        if (!boOk) {
            state.SkipWithError("cannot write the floor's file");
        }
    }
}

// 9. The rename of an item with `iChildren` children, which a move of it to another parent
// costs as well: the subtree goes below its new id and the merged view is rebuilt, at the user
// level of a definition that holds that item and 1,000 other items. Each iteration renames the
// item back and forth.

constexpr std::size_t kaiSubtreeSizes[] = {10'000, 50'000, 200'000};
constexpr std::size_t kiSubtreeOthers = 1'000;

definition::Node subtreeTreeMake(std::size_t iChildren) {
    definition::Node root(Item(std::string(ksDefinitionId), "Bench", "a definition"));
    definition::Node& big = root.nodeAdd(Item("big", "Big", "the item that is renamed"));
    for (std::size_t i = 0; i < iChildren; ++i) {
        big.nodeAdd(itemOf(i, iUser));
    }
    for (std::size_t i = 0; i < kiSubtreeOthers; ++i) {
        root.nodeAdd(itemOf(iChildren + i, iUser));
    }
    return root;
}

void vSubtreeRenameOurs(benchmark::State& state, std::size_t iChildren) {
    definition::CacheLevels<cache::Level> levels;
    levels.vCacheSet(iUser, subtreeTreeMake(iChildren), true);
    const std::string sRoot(ksDefinitionId);
    const Item names[] = {Item("big2", "Big", "the item that is renamed"),
                          Item("big", "Big", "the item that is renamed")};
    std::size_t i = 0;
    for (auto _ : state) {
        const Item& renamed = names[i % 2];
        const std::string& sOld = names[(i + 1) % 2].sIdGet();
        if (levels.itemMove(sOld, sRoot, renamed, iUser) != definition::EditResult::iDone) {
            state.SkipWithError("the rename was refused");
            break;
        }
        ++i;
        benchmark::ClobberMemory();
    }
}

// The least work with the same result: the subtree taken out of its parent's map, put back
// under the new id, and a hash map of every item of the level made again.
void vSubtreeRenameFloor(benchmark::State& state, std::size_t iChildren) {
    definition::Node tree = subtreeTreeMake(iChildren);
    const std::string asIds[] = {"big2", "big"};
    std::size_t i = 0;
    for (auto _ : state) {
        definition::Node::Detached moved = tree.childDetach(asIds[(i + 1) % 2]);
        moved.key() = asIds[i % 2];
        tree.vChildAttach(std::move(moved));
        ItemMap map;
        map.reserve(iChildren + kiSubtreeOthers + 1);
        tree.vChildrenTraverseRecursive([&map](const definition::Node& node) {
            map.try_emplace(node.itemGet().sIdGet(), node.itemGet());
        });
        benchmark::DoNotOptimize(map);
        ++i;
    }
}

// 10. The check of a document with `iFaults` faults, one unknown attribute on each of its items,
// every fault listed with its line and column, beside the XML library reading the same text.

constexpr std::size_t kaiFaultSizes[] = {10'000, 100'000, 1'000'000};

// The document of `iFaults` items, each with the attribute `sAttribute` (an unknown one makes a
// fault of each item).
std::string checkedTextMake(std::size_t iFaults, std::string_view sAttribute) {
    std::string sText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<definition id=\"bench\">\n";
    for (std::size_t i = 0; i < iFaults; ++i) {
        sText += "  <item id=\"" + sIdOf(i) + "\" name=\"n\" ";
        sText += sAttribute;
        sText += "=\"red\"/>\n";
    }
    return sText + "</definition>\n";
}

void vCheckOurs(benchmark::State& state, std::size_t iFaults) {
    const std::string sText = checkedTextMake(iFaults, "colour");
    for (auto _ : state) {
        std::istringstream stream(sText);
        definition::Node tree;
        std::vector<definition::XmlDocument::Fault> faults;
        const bool boRead = definition::XmlDocument(tree).boCheck(stream, faults);
        if (boRead || faults.size() != iFaults) {
            state.SkipWithError("the check missed faults");
            break;
        }
        benchmark::DoNotOptimize(faults);
    }
}

// The floor: the same document without its faults, read by the same reader into a tree, and a
// list of as many faults, each with its reason and place, made beside it. What ours costs
// beyond it is the finding, placing and ordering of the faults.
void vCheckFloor(benchmark::State& state, std::size_t iFaults) {
    // A known attribute in the place of the unknown one.
    const std::string sText = checkedTextMake(iFaults, "description");
    for (auto _ : state) {
        std::istringstream stream(sText);
        definition::Node tree;
        if (!definition::XmlDocument(tree).boRead(stream)) {
            state.SkipWithError("the floor's document is not read");
            break;
        }
        std::vector<definition::XmlDocument::Fault> faults;
        for (std::size_t i = 0; i < iFaults; ++i) {
            faults.push_back({"unknown attribute \"colour\"", i + 3, 30});
        }
        benchmark::DoNotOptimize(faults);
        benchmark::DoNotOptimize(tree);
    }
}

using Scenario = void (*)(benchmark::State&, std::size_t);

// Registers one benchmark under a name without the decorations that Google Benchmark adds.
std::string sRegister(const std::string& sName, Scenario scenario, std::size_t iItems,
                      bool boManualTime) {
    benchmark::internal::Benchmark* pBenchmark = benchmark::RegisterBenchmark(
        sName.c_str(), [scenario, iItems](benchmark::State& state) { scenario(state, iItems); });
    pBenchmark->Repetitions(kiRepetitions)->ReportAggregatesOnly(true);
    if (boManualTime) {
        pBenchmark->UseManualTime()->Unit(benchmark::kMillisecond);
    } else {
        pBenchmark->MinTime(0.1);
    }
    return sName;
}

Comparison comparisonRegister(const std::string& sScenario, const std::string& sTitle,
                              std::size_t iItems, Scenario ours, Scenario floor,
                              double dPerIteration, const std::string& sUnit, double dTarget,
                              bool boManualTime) {
    const std::string sSuffix = "/n:" + std::to_string(iItems);
    return Comparison{sTitle,
                      iItems,
                      sRegister(sScenario + "/ours" + sSuffix, ours, iItems, boManualTime),
                      sRegister(sScenario + "/floor" + sSuffix, floor, iItems, boManualTime),
                      dPerIteration,
                      sUnit,
                      dTarget};
}

}  // namespace

Plan planRegister() {
    Plan plan{kiMainSize, {}, {}, {}, {}};
    std::vector<Comparison> queries, lists, loads, rebuilds, writes;
    for (std::size_t iItems : kaiSizes) {
        const auto dItems = static_cast<double>(iItems);
        // Most targets hold at the main size; the other sizes show how the costs grow.
        const auto target = [iItems](double dTarget) { return iItems == kiMainSize ? dTarget : 0; };
        queries.push_back(comparisonRegister("query", "1 pItemGet", iItems, vQueryOurs, vQueryFloor,
                                             1, "query", target(2.0), false));
        lists.push_back(comparisonRegister("list", "2 GetItems of 1,000", iItems, vListOurs,
                                           vListFloor, kiListIds, "id", target(1.5), false));
        // A cold load is held to its target from the second size on.
        loads.push_back(comparisonRegister("load", "3 cold load", iItems, vLoadOurs, vLoadFloor,
                                           dItems, "item", iItems >= kiGrowthFrom ? 2.5 : 0, true));
        const std::string sMemory = "load_memory/n:" + std::to_string(iItems);
        benchmark::RegisterBenchmark(sMemory.c_str(), [iItems](benchmark::State& state) {
            vLoadMemory(state, iItems);
        })->Iterations(1);
        // Memory held within 5 % of the least that the data model needs (599 bytes per item by
        // the table of bytes by structure), its peak within 10 % of that.
        plan.memory.push_back(MemoryFigure{iItems, sMemory, target(1.1), target(630)});
        rebuilds.push_back(comparisonRegister("rebuild", "4 vUpdate", iItems, vRebuildOurs,
                                              vRebuildFloor, dItems, "item", target(1.5), false));
        // A write-back of the largest document is held to a closer target.
        const double dWriteTarget = iItems == kaiSizes[std::size(kaiSizes) - 1] ? 1.2 : 1.5;
        writes.push_back(comparisonRegister("write", "5 write-back", iItems, vWriteOurs,
                                            vWriteFloor, dItems, "item",
                                            iItems >= kiMainSize ? dWriteTarget : 0, true));
    }
    for (const std::vector<Comparison>* pRows : {&queries, &lists, &loads, &rebuilds, &writes}) {
        plan.comparisons.insert(plan.comparisons.end(), pRows->begin(), pRows->end());
        plan.series.push_back(pRows->front().sTitle);
    }
    // Growth from the second size to the largest. A query probes at random, so its cost
    // follows the caches that the data outgrows, for any structure: it is held to the growth
    // of the bare hash map's floor in the same run.
    for (const std::vector<Comparison>* pRows : {&queries, &loads, &writes}) {
        plan.growths.push_back(Growth{"7 growth of " + pRows->front().sTitle, (*pRows)[1],
                                      pRows->back(), 1.3, pRows == &queries});
    }
    // A rename costs in proportion to the subtree and the definition: its growth per child
    // from the smallest to the largest subtree is held to 1.3 times the floor's, since a
    // rebuild of any index of the items follows the caches that the data outgrows.
    std::vector<Comparison> renames;
    for (std::size_t iChildren : kaiSubtreeSizes) {
        renames.push_back(comparisonRegister("rename", "9 rename of an item with n children",
                                             iChildren, vSubtreeRenameOurs, vSubtreeRenameFloor,
                                             static_cast<double>(iChildren), "child", 0, false));
    }
    plan.comparisons.insert(plan.comparisons.end(), renames.begin(), renames.end());
    plan.growths.push_back(Growth{"7 growth of " + renames.front().sTitle, renames.front(),
                                  renames.back(), 1.3, true});
    // A check costs in proportion to its faults: its growth per fault is held to 1.3 times the
    // floor's, which reads a tree as large and makes as many faults.
    std::vector<Comparison> checks;
    for (std::size_t iFaults : kaiFaultSizes) {
        checks.push_back(comparisonRegister("check", "10 check of a document with n faults",
                                            iFaults, vCheckOurs, vCheckFloor,
                                            static_cast<double>(iFaults), "fault", 0, false));
    }
    plan.comparisons.insert(plan.comparisons.end(), checks.begin(), checks.end());
    plan.growths.push_back(
        Growth{"7 growth of " + checks.front().sTitle, checks.front(), checks.back(), 1.3, true});
    return plan;
}

}  // namespace qel::bench
