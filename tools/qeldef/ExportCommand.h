#pragma once

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"

// `qeldef export DEF [--level L]`: one level's document, or the merged view as a document, on
// standard output.
namespace qel::qeldef {

int iExportRun(definition::Admin& admin, const Request& request);

}  // namespace qel::qeldef
