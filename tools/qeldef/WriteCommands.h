#pragma once

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Arguments.h"

// The commands that change level documents. Each checks its edit against the level's document
// before anything is touched and again under the level's lock, reads the document back after
// saving, prints what it did on standard output, and fails by throwing `Failure`.
namespace qel::qeldef {

int iCreate(definition::Admin& admin, const Request& request);
int iImport(definition::Admin& admin, const Request& request);
int iSet(definition::Admin& admin, const Request& request);
int iRemove(definition::Admin& admin, const Request& request);
// `move`: an item the level holds goes below another parent, with the items below it.
int iMove(definition::Admin& admin, const Request& request);
// `rename`: an item the level holds gets another id there, keeping its fields, place and items.
int iRename(definition::Admin& admin, const Request& request);

}  // namespace qel::qeldef
