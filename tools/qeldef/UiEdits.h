#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Libraries/Definition/Item.h"
#include "tools/qeldef/ItemTable.h"

// The edits that the editor page stages for one level, applied to that level's table of items.
namespace qel::qeldef {

struct StagedEdit {
    enum class Kind { iSet, iAdd, iMove, iRename, iRemove };
    Kind kind = Kind::iSet;
    std::string sId;
    // `iSet`, `iAdd`: the item's fields.
    std::string sName;
    std::string sDescription;
    // `iSet`: the ids of the item's ancestors in the tree of all levels, from the top; `iAdd`,
    // `iMove`: those of the new parent and the parent itself (empty: the top). The level gains
    // the ancestors it lacks, with the fields the merged view gives them.
    std::vector<std::string> path;
    // `iRename`: the new id.
    std::string sTo;
};

// The merged item of an id, for the ancestors and items that the level does not hold yet.
using ItemLookup = std::function<std::optional<definition::Item>(const std::string&)>;

// The edits of `document` (an array of {"op": "set"|"add"|"move"|"rename"|"remove", "id",
// "name", "description", "path", "to"}); throws std::invalid_argument naming what is wrong.
std::vector<StagedEdit> stagedEditsOf(const nlohmann::json& document);

// Applies `edits` in order to `table`. Answers why the first edit that cannot apply does not,
// leaving `table` partly edited; empty when all applied.
std::string sEditsApply(ItemTable& table, const std::vector<StagedEdit>& edits,
                        const ItemLookup& lookup);

}  // namespace qel::qeldef
