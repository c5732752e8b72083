#pragma once

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"

namespace qel::qeldef {

// `qeldef watch DEF...`: prints one line per item that changed in the merged view of the
// definitions, as saves happen, until SIGINT or SIGTERM ends it with status 0.
int iWatchRun(definition::Admin& admin, const Request& request);

}  // namespace qel::qeldef
