/*
 * Runs a program without a shell, looked up through PATH, and collects its standard output through
 * a pipe, then its exit status. The output is read to its end before the wait, since a child
 * facing a full pipe would block and never exit.
 */
#include "tools/qeldef/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace qel::qeldef {

ProgramOutcome programRun(const std::vector<std::string>& arguments) {
    ProgramOutcome outcome;
    std::array<int, 2> pipeEnds{-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child; the copy that dup2 makes as its standard
    // output stays open.
    if (arguments.empty() || ::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
        return outcome;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& sArgument : arguments) {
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
    if (iSpawned == 0) {
        std::array<char, 4096> buffer{};
        // Ends only because the parent has closed its own write end above.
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
    // A program ended by a signal leaves iStatus at its initial value.
    if (WIFEXITED(iWaitStatus)) {
        outcome.iStatus = WEXITSTATUS(iWaitStatus);
    }
    return outcome;
}

}  // namespace qel::qeldef
