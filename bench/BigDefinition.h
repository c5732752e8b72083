#pragma once

#include <filesystem>
#include <vector>

// What the benchmarks of the tool (`qeldef get`, `qeldef ui`) share: the large definition they
// open and the floor they are measured against.
namespace qel::bench {

// The definition "big": `kiBigGroups` groups of `kiBigItemsPerGroup` items each.
inline constexpr int kiBigGroups = 100;
inline constexpr int kiBigItemsPerGroup = 1000;

// Writes the document of "big" into the level folder `system` (its definitions' subfolder
// created). Throws when it cannot be written.
void vBigDocumentWrite(const std::filesystem::path& system);

// The floor, as a bare program runs it: starts, loads the definition through the library (the
// level folders come from QEL_*_DIR) and prints the item's id, name and description. 0 when the
// item is there, else 1.
int iBareGet(const char* szDefinition, const char* szItem);

// The median of `values`, the upper of the two middle ones for an even count.
double dMedian(std::vector<double> values);

}  // namespace qel::bench
