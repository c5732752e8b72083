#pragma once

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"

// `qeldef resolve FILE (--ours | --theirs) [ITEM...]`: the places of conflict that a merge left in
// a document, resolved by taking one side for the named items, or for every place.
namespace qel::qeldef {

int iResolveRun(definition::Admin& admin, const Request& request);

}  // namespace qel::qeldef
