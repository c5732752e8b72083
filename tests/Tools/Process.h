#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qel::test {

// How a program ended and what it printed.
struct Outcome {
    // The exit status, or 128 plus the signal that ended it.
    int iStatus = -1;
    std::string sOut;
    std::string sErr;
};

struct ProcessOptions {
    // "NAME=value" sets a variable for the program, "NAME" alone removes it; the rest of the
    // environment is this process's.
    std::vector<std::string> environment;
    // The largest file the program may write, in bytes; negative for no limit. Writing more fails
    // with EFBIG instead of raising SIGXFSZ.
    long iFileSizeLimit = -1;
    // The program's current directory; empty for this process's.
    std::string sWorkingDirectory = {};
};

// A program started with arguments, its standard output and error read through pipes.
class Process {
public:
    Process(const std::string& sProgram, const std::vector<std::string>& arguments,
            const ProcessOptions& options = {});
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Kills the program when it still runs.
    ~Process();

    // Waits until the program stops itself; false when it ended instead.
    bool boStopWait();
    void vContinue();
    // Reads everything the program prints and waits for its end.
    Outcome outcomeWait();

private:
    pid_t m_pid = -1;
    int m_iOut = -1;
    int m_iErr = -1;
    int m_iStatus = -1;
};

Outcome run(const std::string& sProgram, const std::vector<std::string>& arguments,
            const ProcessOptions& options = {});

// Runs the program with a terminal as its standard input, output and error; answers all it
// printed in `sOut`.
Outcome runInTerminal(const std::string& sProgram, const std::vector<std::string>& arguments,
                      const ProcessOptions& options = {});

}  // namespace qel::test
