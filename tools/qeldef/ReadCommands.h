#pragma once

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"

// The commands that only read: they print on standard output and fail by throwing `Failure`.
namespace qel::qeldef {

int iFolders(definition::Admin& admin, const Request& request);
int iList(definition::Admin& admin, const Request& request);
int iGet(definition::Admin& admin, const Request& request);
int iShow(definition::Admin& admin, const Request& request);
int iLevels(definition::Admin& admin, const Request& request);
// Checks document files outside the level folders; needs no administrator of its own.
int iCheck(definition::Admin& admin, const Request& request);

}  // namespace qel::qeldef
