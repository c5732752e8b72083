#pragma once

#include <CLI/CLI.hpp>

#include "tools/qeldef/Arguments.h"
#include "tools/qeldef/HelpConventions.h"

namespace qel::qeldef {

// Adds every command with its options and help texts, written in `conventions`, to `app`;
// parsing fills `request`.
void vCommandsAdd(CLI::App& app, Request& request, const HelpConventions& conventions);

}  // namespace qel::qeldef
