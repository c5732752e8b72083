#pragma once

#include <CLI/CLI.hpp>

#include "tools/qeldef/Arguments.h"

namespace qel::qeldef {

// Adds every command with its options and help texts to `app`; parsing fills `request`.
void vCommandsAdd(CLI::App& app, Request& request);

}  // namespace qel::qeldef
