#pragma once

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"

// `qeldef diff OLD NEW`: the item-level changes between two definition documents. Also takes the
// seven arguments that git hands an external diff (PATH OLD-FILE OLD-HEX OLD-MODE NEW-FILE
// NEW-HEX NEW-MODE).
namespace qel::qeldef {

int iDiff(definition::Admin& admin, const Request& request);

}  // namespace qel::qeldef
