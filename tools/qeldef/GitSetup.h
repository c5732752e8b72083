#pragma once

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"

// `qeldef git-setup`: makes the git work tree that holds the project level's folder merge and
// compare definition documents by item, and ignore the files that writers keep beside them.
namespace qel::qeldef {

int iGitSetupRun(definition::Admin& admin, const Request& request);

}  // namespace qel::qeldef
