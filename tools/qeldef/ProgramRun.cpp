/*
 * Starts another program, found through PATH, and waits for its end. programRun collects the
 * child's standard output through a pipe; programRunAttached leaves it the tool's own streams and
 * ignores the keyboard's signals meanwhile. Both pass the arguments directly, with no shell to
 * interpret them, and repeat waitpid when a signal interrupts it.
 */
#include "tools/qeldef/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace qel::qeldef {

ProgramOutcome programRun(const std::vector<std::string>& arguments) {
    ProgramOutcome outcome;
    std::array<int, 2> pipeEnds{-1, -1};
    // The empty check comes first, so no pipe is opened that would need closing. O_CLOEXEC closes
    // both ends in the child, while the copy made as its standard output stays open.
    if (arguments.empty() || ::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
        return outcome;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& sArgument : arguments) {
        // The pointers borrow from `arguments`, which outlives the spawn; the cast only meets the
        // signature.
        argv.push_back(const_cast<char*>(sArgument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int iSpawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // Reading ends when every write end is closed, hence the parent closes its own first. It reads
    // before waiting, since a child that fills the pipe would otherwise block and never exit.
    if (iSpawned == 0) {
        std::array<char, 4096> buffer{};
        while (true) {
            const ssize_t iRead = ::read(pipeEnds[0], buffer.data(), buffer.size());
            if (iRead > 0) {
                outcome.sOut.append(buffer.data(), static_cast<std::size_t>(iRead));
            } else if (iRead == 0 || errno != EINTR) {
                break;
            }
        }
    }
    ::close(pipeEnds[0]);
    if (iSpawned != 0) {
        return outcome;
    }
    int iWaitStatus = 0;
    while (::waitpid(pid, &iWaitStatus, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status, so iStatus keeps its initial value.
    if (WIFEXITED(iWaitStatus)) {
        outcome.iStatus = WEXITSTATUS(iWaitStatus);
    }
    return outcome;
}

namespace {

// Ignores a signal while it lives, and then handles it as before.
class SignalIgnored {
public:
    explicit SignalIgnored(int iSignal) : m_iSignal(iSignal) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        ::sigaction(iSignal, &ignore, &m_previous);
    }
    SignalIgnored(const SignalIgnored&) = delete;
    SignalIgnored& operator=(const SignalIgnored&) = delete;
    ~SignalIgnored() { ::sigaction(m_iSignal, &m_previous, nullptr); }

private:
    int m_iSignal;
    struct sigaction m_previous {};
};

}  // namespace

ProgramEnd programRunAttached(const std::vector<std::string>& arguments) {
    ProgramEnd end;
    if (arguments.empty()) {
        end.sWhyNotRun = "no command given";
        return end;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& sArgument : arguments) {
        argv.push_back(const_cast<char*>(sArgument.c_str()));
    }
    argv.push_back(nullptr);
    // Ctrl+C in a terminal reaches the whole foreground group; ignoring it here lets the tool
    // outlive the child and report its status. The destructors restore the old handling on every
    // return.
    const SignalIgnored interrupt(SIGINT);
    const SignalIgnored quit(SIGQUIT);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec, so the child gets both back at their default
    // action.
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGINT);
    ::sigaddset(&defaults, SIGQUIT);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int iSpawned = ::posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (iSpawned != 0) {
        // The shell's convention: 127 for a command not found, 126 for one that could not be run.
        end.iStatus = iSpawned == ENOENT ? 127 : 126;
        end.sWhyNotRun = std::strerror(iSpawned);
        return end;
    }
    int iWaitStatus = 0;
    while (::waitpid(pid, &iWaitStatus, 0) < 0 && errno == EINTR) {
    }
    // Also as in a shell: a child ended by SIGINT, signal 2, gives 130.
    end.iStatus = WIFEXITED(iWaitStatus)     ? WEXITSTATUS(iWaitStatus)
                  : WIFSIGNALED(iWaitStatus) ? 128 + WTERMSIG(iWaitStatus)
                                             : 126;
    return end;
}

}  // namespace qel::qeldef
