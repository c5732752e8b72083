#pragma once

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"

// The commands that change level documents. Each checks its edit against the level's document
// before anything is touched and again under the level's lock, reads the document back after
// saving, prints what it did on standard output, and fails by throwing `Failure`.
namespace qel::qeldef {

int iCreateRun(definition::Admin& admin, const Request& request);
int iImportRun(definition::Admin& admin, const Request& request);
int iSetRun(definition::Admin& admin, const Request& request);
int iRemoveRun(definition::Admin& admin, const Request& request);
// `move`: an item the level holds goes below another parent, with the items below it.
int iMoveRun(definition::Admin& admin, const Request& request);
// `rename`: an item the level holds gets another id there, keeping its fields, place and items.
int iRenameRun(definition::Admin& admin, const Request& request);

}  // namespace qel::qeldef
