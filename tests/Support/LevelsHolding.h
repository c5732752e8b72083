#pragma once

#include <string_view>
#include <vector>

#include "Libraries/Definition/QelDefinitionAdmin.h"

namespace qel::test {

// The levels whose trees in `admin` hold the item `sItemId` of the definition `sDefinitionId`,
// in ascending order: a save of several levels that was seen whole leaves a moved item at one.
inline std::vector<cache::Level> levelsHolding(definition::Admin& admin,
                                               std::string_view sDefinitionId,
                                               std::string_view sItemId) {
    std::vector<cache::Level> found;
    admin.boDefinitionVisit(sDefinitionId, [&](const auto& cache, const auto&) {
        for (const auto& [level, tree] : cache.cachesGet()) {
            if (tree.pNodeFindRecursive(sItemId) != nullptr) {
                found.push_back(level);
            }
        }
    });
    return found;
}

}  // namespace qel::test
