/*
 * Starts a helper program with posix_spawn, pointing it at a test's level folders through its
 * environment and catching its standard output in a pipe. The object owns the pipe's read end and
 * the child's pid until it is destroyed. Callers drain the output first and wait afterwards, since
 * a child blocked on a full pipe never ends.
 */
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/Support/LevelFolders.h"

extern char** environ;

namespace qel::test {

// A helper program started with the level folders of `folders` in its environment, its
// standard output read through a pipe.
class ChildProcess {
public:
    // args[0] must be present and be the program's path, as posix_spawn does not search PATH.
    ChildProcess(const LevelFolders& folders, std::vector<std::string> args) {
        int aPipe[2];
        if (::pipe(aPipe) != 0) {
            throw std::runtime_error("no pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, aPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, aPipe[0]);
        std::vector<std::string> environment = {
            "QEL_SYSTEM_DIR=" + (folders.root() / "sys").string(),
            "QEL_USER_DIRS=" + (folders.root() / "user1").string() + ":" +
                (folders.root() / "user2").string(),
            "QEL_PROJECT_DIR=" + (folders.root() / "project").string(),
        };
        // Inherited QEL_ variables are dropped, so a QEL_PROJECT_DIR set by the caller cannot
        // compete with the one above.
        for (char** pp = environ; *pp != nullptr; ++pp) {
            if (!std::string_view(*pp).starts_with("QEL_")) {
                environment.emplace_back(*pp);
            }
        }
        std::vector<char*> envp;
        for (std::string& s : environment) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& s : args) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        const int iError =
            ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        // The parent's write end must go too, or sOutputRead() would never see end of file.
        posix_spawn_file_actions_destroy(&actions);
        ::close(aPipe[1]);
        m_iOutput = aPipe[0];
        // A throwing constructor runs no destructor, so the read end is closed here.
        if (iError != 0) {
            ::close(m_iOutput);
            throw std::runtime_error("cannot start " + args[0]);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        ::close(m_iOutput);
        if (!m_boReaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // Call this before iWait(): a reaped pid may be reused by another process.
    void vKill() const { ::kill(m_pid, SIGKILL); }

    // Everything the child prints until it ends, then its wait status.
    std::string sOutputRead() const {
        std::string sOutput;
        char aBuffer[4096];
        for (ssize_t iRead; (iRead = ::read(m_iOutput, aBuffer, sizeof aBuffer)) > 0;) {
            sOutput.append(aBuffer, static_cast<std::size_t>(iRead));
        }
        return sOutput;
    }
    // Blocks until the child ends and returns the raw status: after vKill(), WIFSIGNALED holds
    // rather than WIFEXITED.
    int iWait() {
        int iStatus = 0;
        ::waitpid(m_pid, &iStatus, 0);
        m_boReaped = true;
        return iStatus;
    }

private:
    pid_t m_pid = -1;
    int m_iOutput = -1;
    bool m_boReaped = false;
};

}  // namespace qel::test
