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
    std::vector<std::string> environment = {};
    // The largest file the program may write, in bytes; negative for no limit. Writing more fails
    // with EFBIG instead of raising SIGXFSZ.
    long iFileSizeLimit = -1;
    // The program's current directory; empty for this process's.
    std::string sWorkingDirectory = {};
    // Whether the program's standard input is a pipe from `ChildProcess` (closed by
    // `vInputClose`) instead of this process's.
    bool boInputPiped = false;
    // Whether the program writes its standard error to this process's instead of a pipe.
    bool boErrorShared = false;
};

// A program started with arguments, its standard output (and error, unless shared) read through
// pipes. Only the thread that started it uses the object. Killed and reaped at the latest when
// the object goes, so that a failed check leaves no process behind.
class ChildProcess {
public:
    ChildProcess(const std::string& sProgram, const std::vector<std::string>& arguments,
                 const ProcessOptions& options = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The next line the program printed, without its newline; what is left when it ended.
    std::string sLineRead();
    // Closes the program's piped standard input.
    void vInputClose();
    void vKill() const;
    // Waits until the program stops itself; false when it ended instead.
    bool boStopWait();
    void vContinue() const;
    // Whether the program has ended, without waiting for it.
    bool boEnded();
    // Reads everything the program prints from now on and waits for its end.
    Outcome outcomeWait();

private:
    void vStatusRecord(int iWaitStatus);

    pid_t m_pid = -1;
    int m_iIn = -1;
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
