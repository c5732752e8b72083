#pragma once

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"

// `qeldef lock DEF --level L [--wait S] -- COMMAND...`: runs a command while this process holds
// the lock of one level's document, the lock every writer of the library takes, and answers the
// command's exit status.
namespace qel::qeldef {

int iLockRun(definition::Admin& admin, const Request& request);

}  // namespace qel::qeldef
