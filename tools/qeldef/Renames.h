#pragma once

#include <map>
#include <string>

#include "tools/qeldef/ItemTable.h"

// Items that a later version keeps under another id: what `qeldef rename` does, found between two
// versions of a document so that diff and merge see a rename, not an item removed and another
// added.
namespace qel::qeldef {

// Old id to new id.
using Renames = std::map<std::string, std::string, std::less<>>;

// The items of `before` that `after` holds under another id: an id that only `before` has and
// one that only `after` has, with the same name and description (not both empty) below the same
// parent, and every item below the old one that `after` still holds below the new one. Only
// pairs that match one to one count.
Renames renamesFind(const ItemTable& before, const ItemTable& after);

// `table` with the ids of `renames` given their new ids, as items and as parents.
ItemTable renamesApplied(const ItemTable& table, const Renames& renames);

}  // namespace qel::qeldef
