#pragma once

#include <nlohmann/json_fwd.hpp>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"
#include "tools/qeldef/Diff.h"

// `qeldef diff OLD NEW`: the item-level changes between two definition documents. Also takes the
// seven arguments that git hands an external diff (PATH OLD-FILE OLD-HEX OLD-MODE NEW-FILE
// NEW-HEX NEW-MODE).
namespace qel::qeldef {

int iDiff(definition::Admin& admin, const Request& request);

// The changes as `diff --json` prints them: {"definition": null or {"before", "after"}, "items":
// [{"id", "change", "fields", "before", "after"}]}.
nlohmann::json changesJson(const DefinitionChanges& changes);

}  // namespace qel::qeldef
