#pragma once

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"

namespace qel::qeldef {

// `qeldef ui`: serves the editor page on the loopback address, prints its address with the
// token, opens it in the default browser unless --no-open, and runs until interrupted or until
// the page closes it.
int iUiRun(definition::Admin& admin, const Request& request);

}  // namespace qel::qeldef
