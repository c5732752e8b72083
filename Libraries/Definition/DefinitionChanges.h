#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Libraries/Definition/Item.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"
#include "Source/Resource/Definition/DefinitionCacheLevels.h"

namespace qel::definition {

// An item of a merged view and the level it comes from.
struct MergedItem {
    Item item;
    cache::Level level{};
    friend bool operator==(const MergedItem&, const MergedItem&) = default;
};

// A copy of a merged view: per item id, the item of the highest level carrying it.
using MergedItems = std::map<std::string, MergedItem, std::less<>>;

// How one item differs between two merged views.
struct ItemChange {
    enum class Kind : std::int32_t { iAdded, iChanged, iRemoved };
    Kind kind = Kind::iChanged;
    std::string sItemId;
    // The item before and after, each with its level; none on the side where it is absent.
    std::optional<MergedItem> before;
    std::optional<MergedItem> after;
};

// A copy of the merged view of `cache`, to compare with a later one.
MergedItems mergedItemsOf(const CacheLevels<cache::Level>& cache);

// The items added, changed (name, description or level) and removed between `before` and
// `after`, in ascending id order.
std::vector<ItemChange> changesBetween(const MergedItems& before, const MergedItems& after);

}  // namespace qel::definition
