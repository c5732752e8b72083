#pragma once

#include "tools/qeldef/Arguments.h"

namespace qel::qeldef {

// Runs the command on the process-wide administrator, with the level directories of the
// request in place. Prints the result on standard output, errors and the assertion layer's
// reports on standard error, and answers the exit status.
int iCommandRun(const Request& request);

}  // namespace qel::qeldef
