#pragma once

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"

// The commands that only read: they print on standard output and fail by throwing `Failure`.
namespace qel::qeldef {

int iFoldersRun(definition::Admin& admin, const Request& request);
int iListRun(definition::Admin& admin, const Request& request);
int iGetRun(definition::Admin& admin, const Request& request);
int iShowRun(definition::Admin& admin, const Request& request);
int iLevelsRun(definition::Admin& admin, const Request& request);
// Checks document files outside the level folders; needs no administrator of its own.
int iCheckRun(definition::Admin& admin, const Request& request);

}  // namespace qel::qeldef
