/*
 * Starts programs with fork and execve, collects their output and turns their end into a single
 * status number. `Invocation` prepares the arguments and environment before the fork, and
 * `vChildExec` finishes the job in the child. A `ChildProcess` talks to its program through pipes,
 * while `runInTerminal` uses a pseudo-terminal. `m_iStatus` stays negative until the program has
 * been reaped, and the methods that signal or reap consult it so as not to touch a process id that
 * is no longer theirs.
 */
#include "tests/Support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>

extern char** environ;

namespace qel::test {
namespace {

// Argument and environment arrays, prepared before fork so that the child only calls
// async-signal-safe functions.
struct Invocation {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;

    Invocation(const std::string& sProgram, const std::vector<std::string>& arguments,
               const ProcessOptions& options) {
        std::map<std::string, std::string> variables;
        for (char** p = environ; *p != nullptr; ++p) {
            const std::string sEntry(*p);
            // Keyed by name so that an option replaces the inherited entry instead of adding a
            // second one: "LANG=C" is stored whole under "LANG".
            variables[sEntry.substr(0, sEntry.find('='))] = sEntry;
        }
        for (const std::string& sEntry : options.environment) {
            const std::size_t iEquals = sEntry.find('=');
            if (iEquals == std::string::npos) {
                variables.erase(sEntry);
            } else {
                variables[sEntry.substr(0, iEquals)] = sEntry;
            }
        }
        strings.push_back(sProgram);
        strings.insert(strings.end(), arguments.begin(), arguments.end());
        const std::size_t iArguments = strings.size();
        for (const auto& [sName, sEntry] : variables) {
            strings.push_back(sEntry);
        }
        // Pointers are taken only once `strings` is complete, because growing it could move the
        // texts. With two arguments `iArguments` is 3, so entries 0 to 2 go to `argv` and the rest
        // to `envp`. Copying an `Invocation` would leave the copy pointing into the original's
        // strings.
        for (std::size_t i = 0; i < strings.size(); ++i) {
            (i < iArguments ? argv : envp).push_back(strings[i].data());
        }
        // execve finds the end of both arrays by their null entry.
        argv.push_back(nullptr);
        envp.push_back(nullptr);
    }
};

// Runs in the child and never returns. A failed directory change ends it with 126 and a failed
// execve with 127, the latter also when `sProgram` is not a usable path, since execve does not
// search PATH. `_exit` skips the exit handlers and buffered output inherited from the parent.
[[noreturn]] void vChildExec(const Invocation& invocation, const ProcessOptions& options) {
    if (!options.sWorkingDirectory.empty() && ::chdir(options.sWorkingDirectory.c_str()) != 0) {
        ::_exit(126);
    }
    // An ignored signal stays ignored across execve, so the limit shows up in the program as a
    // failed write.
    if (options.iFileSizeLimit >= 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(options.iFileSizeLimit),
                           static_cast<rlim_t>(options.iFileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execve(invocation.argv[0], invocation.argv.data(), invocation.envp.data());
    ::_exit(127);
}

// An exit with 3 gives 3, and an end by SIGKILL (9) gives 137.
int iStatusOf(int iWaitStatus) {
    return WIFEXITED(iWaitStatus) ? WEXITSTATUS(iWaitStatus) : 128 + WTERMSIG(iWaitStatus);
}

// Appends what `iDescriptor` offers to `sText`; false at its end.
bool boReadSome(int iDescriptor, std::string& sText) {
    char acBuffer[4096];
    const ssize_t iRead = ::read(iDescriptor, acBuffer, sizeof acBuffer);
    if (iRead > 0) {
        sText.append(acBuffer, static_cast<std::size_t>(iRead));
        return true;
    }
    // An interrupted read counts as not yet at the end, so the callers' loops simply try again.
    return iRead < 0 && errno == EINTR;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& sProgram, const std::vector<std::string>& arguments,
                           const ProcessOptions& options) {
    const Invocation invocation(sProgram, arguments, options);
    int aiIn[2] = {-1, -1};
    int aiOut[2] = {-1, -1};
    int aiErr[2] = {-1, -1};
    // With O_CLOEXEC the original descriptors vanish at execve, while the copies made by dup2 stay
    // open. Otherwise the program would hold the write end of its own input pipe and never see its
    // end.
    if ((options.boInputPiped && ::pipe2(aiIn, O_CLOEXEC) != 0) || ::pipe2(aiOut, O_CLOEXEC) != 0 ||
        (!options.boErrorShared && ::pipe2(aiErr, O_CLOEXEC) != 0)) {
        throw std::runtime_error("pipe failed");
    }
    m_pid = ::fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        if (options.boInputPiped) {
            ::dup2(aiIn[0], STDIN_FILENO);
        }
        ::dup2(aiOut[1], STDOUT_FILENO);
        if (!options.boErrorShared) {
            ::dup2(aiErr[1], STDERR_FILENO);
        }
        vChildExec(invocation, options);
    }
    // The parent must drop the child's ends: while it held a write end itself, reading the output
    // would never reach the end.
    for (const int iDescriptor : {aiIn[0], aiOut[1], aiErr[1]}) {
        if (iDescriptor >= 0) {
            ::close(iDescriptor);
        }
    }
    m_iIn = aiIn[1];
    m_iOut = aiOut[0];
    m_iErr = aiErr[0];
}

ChildProcess::~ChildProcess() {
    // Only a child not yet reaped is killed and waited for; afterwards its id may belong to
    // another process.
    if (m_iStatus < 0 && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int iWaitStatus = 0;
        ::waitpid(m_pid, &iWaitStatus, 0);
    }
    vInputClose();
    for (const int iDescriptor : {m_iOut, m_iErr}) {
        if (iDescriptor >= 0) {
            ::close(iDescriptor);
        }
    }
}

void ChildProcess::vStatusRecord(int iWaitStatus) {
    m_iStatus = iStatusOf(iWaitStatus);
}

std::string ChildProcess::sLineRead() {
    std::string sLine;
    char c = 0;
    // Reads one byte at a time so that nothing beyond the newline is consumed; later output stays
    // in the pipe for the next call or for `outcomeWait`.
    while (::read(m_iOut, &c, 1) == 1 && c != '\n') {
        sLine += c;
    }
    return sLine;
}

void ChildProcess::vInputClose() {
    if (m_iIn >= 0) {
        ::close(m_iIn);
        m_iIn = -1;
    }
}

void ChildProcess::vKill() const {
    if (m_iStatus < 0) {
        ::kill(m_pid, SIGKILL);
    }
}

bool ChildProcess::boStopWait() {
    int iWaitStatus = 0;
    // WUNTRACED makes waitpid report a stop as well as an end. An end seen here is recorded,
    // because waitpid reports it only once.
    if (::waitpid(m_pid, &iWaitStatus, WUNTRACED) != m_pid) {
        return false;
    }
    if (WIFSTOPPED(iWaitStatus)) {
        return true;
    }
    vStatusRecord(iWaitStatus);
    return false;
}

void ChildProcess::vContinue() const {
    ::kill(m_pid, SIGCONT);
}

bool ChildProcess::boEnded() {
    int iWaitStatus = 0;
    if (m_iStatus < 0 && ::waitpid(m_pid, &iWaitStatus, WNOHANG) == m_pid) {
        vStatusRecord(iWaitStatus);
    }
    return m_iStatus >= 0;
}

// Watches both pipes together, since a program blocked on a full error pipe would never finish the
// output being read alone. The piped input is not closed here, so a program that reads to the end
// of its input needs `vInputClose` first.
Outcome ChildProcess::outcomeWait() {
    Outcome outcome;
    pollfd aPolls[2] = {{m_iOut, POLLIN, 0}, {m_iErr, POLLIN, 0}};
    std::string* apTexts[2] = {&outcome.sOut, &outcome.sErr};
    // With a shared error stream `m_iErr` is -1, an entry that poll skips.
    int iOpen = m_iErr >= 0 ? 2 : 1;
    while (iOpen > 0) {
        if (::poll(aPolls, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, because a closed pipe may report POLLHUP without POLLIN.
            if (aPolls[i].fd >= 0 && aPolls[i].revents != 0 &&
                !boReadSome(aPolls[i].fd, *apTexts[i])) {
                aPolls[i].fd = -1;
                --iOpen;
            }
        }
    }
    // `boEnded` or `boStopWait` may have reaped the program already.
    if (m_iStatus < 0) {
        int iWaitStatus = 0;
        ::waitpid(m_pid, &iWaitStatus, 0);
        vStatusRecord(iWaitStatus);
    }
    outcome.iStatus = m_iStatus;
    return outcome;
}

Outcome run(const std::string& sProgram, const std::vector<std::string>& arguments,
            const ProcessOptions& options) {
    return ChildProcess(sProgram, arguments, options).outcomeWait();
}

Outcome runInTerminal(const std::string& sProgram, const std::vector<std::string>& arguments,
                      const ProcessOptions& options) {
    const Invocation invocation(sProgram, arguments, options);
    int iTerminal = -1;
    // The child gets the terminal as all three standard streams, so the options for piped input
    // and shared error have no effect here and `sErr` stays empty.
    const pid_t pid = ::forkpty(&iTerminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (pid == 0) {
        vChildExec(invocation, options);
    }
    Outcome outcome;
    // Reading the terminal fails with EIO once the program has closed its side.
    while (boReadSome(iTerminal, outcome.sOut)) {
    }
    ::close(iTerminal);
    int iWaitStatus = 0;
    ::waitpid(pid, &iWaitStatus, 0);
    outcome.iStatus = iStatusOf(iWaitStatus);
    return outcome;
}

}  // namespace qel::test
