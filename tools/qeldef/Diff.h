#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/qeldef/ItemTable.h"

// The changes between two versions of a definition document, item by item.
namespace qel::qeldef {

struct ItemChange {
    enum class Kind { iAdded, iRemoved, iChanged };
    Kind kind = Kind::iChanged;
    std::string sId;
    // None for an added item (before) and a removed one (after).
    std::optional<PlacedItem> before;
    std::optional<PlacedItem> after;
    // For an item kept under another id (a rename, Renames.h), `sId` being the new one: the old
    // id. Its items below it are not counted as moved.
    std::optional<std::string> renamedFrom;
};

struct DefinitionChanges {
    // The definition's own fields, when any changed.
    std::optional<definition::Item> rootBefore;
    std::optional<definition::Item> rootAfter;
    // In ascending order of ids.
    std::vector<ItemChange> items;
};

DefinitionChanges definitionChangesGet(const ItemTable& before, const ItemTable& after);

}  // namespace qel::qeldef
