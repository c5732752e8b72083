#pragma once

#include <nlohmann/json_fwd.hpp>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"
#include "tools/qeldef/Diff.h"

// `qeldef diff OLD NEW`: the item-level changes between two definition documents. Also takes the
// seven arguments that git hands an external diff (PATH OLD-FILE OLD-HEX OLD-MODE NEW-FILE
// NEW-HEX NEW-MODE).
namespace qel::qeldef {

int iDiffRun(definition::Admin& admin, const Request& request);

// `qeldef textconv FILE`: the document as text of one line per item, for git's textconv, so that
// git show, git log -p and git blame compare definitions by item: a first line
// "definition<TAB>ID<TAB>NAME<TAB>DESCRIPTION", then "ID<TAB>PARENT<TAB>NAME<TAB>DESCRIPTION"
// per item in the order of their ids (PARENT empty at the top). A file it cannot read (conflict
// markers, malformed) is printed as it is, so that git still shows its lines.
int iTextconvRun(definition::Admin& admin, const Request& request);

// The changes as `diff --json` prints them: {"definition": null or {"before", "after"}, "items":
// [{"id", "change", "fields", "before", "after"}]}.
nlohmann::json changesJson(const DefinitionChanges& changes);

}  // namespace qel::qeldef
