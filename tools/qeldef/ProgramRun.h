#pragma once

#include <string>
#include <vector>

// Another program run to its end, as the tool runs git.
namespace qel::qeldef {

struct ProgramOutcome {
    // The exit status; -1 when the program could not be started or ended by a signal.
    int iStatus = -1;
    std::string sOut;
};

// Runs `arguments[0]`, found on PATH, with the rest as its arguments; its standard output is
// collected, its standard error is the tool's.
ProgramOutcome programRun(const std::vector<std::string>& arguments);

}  // namespace qel::qeldef
