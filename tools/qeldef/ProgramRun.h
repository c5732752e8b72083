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

// What became of a program run on the tool's own standard streams.
struct ProgramEnd {
    // The program's exit status, or 128 plus the signal that ended it; when it could not be
    // started, 127 if it was not found and 126 otherwise, as shells answer.
    int iStatus = 126;
    // Why it could not be started; empty when it ran.
    std::string sWhyNotRun;
};

// Runs `arguments[0]`, found on PATH, with the rest as its arguments and the tool's standard
// input, output and error, and waits for its end. Meanwhile the tool ignores the interrupt and
// quit signals, which reach the program on the terminal, so that it outlives the program;
// the program starts with their default handling.
ProgramEnd programRunAttached(const std::vector<std::string>& arguments);

}  // namespace qel::qeldef
