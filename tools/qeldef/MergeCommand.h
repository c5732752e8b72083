#pragma once

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"

// `qeldef merge BASE OURS THEIRS [PATH]`: git's merge driver for definition documents. The
// result goes into OURS; the status says whether conflicts remain in it.
namespace qel::qeldef {

int iMergeRun(definition::Admin& admin, const Request& request);

}  // namespace qel::qeldef
