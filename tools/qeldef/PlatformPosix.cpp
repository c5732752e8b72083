/*
 * Answers the platform questions with plain POSIX calls; output and arguments pass through
 * unchanged. Interrupts take two steps over one signal set: vInterruptsPrepare blocks SIGINT and
 * SIGTERM, and vInterruptWait then takes one with sigwait. Without the blocking first, a signal's
 * default action could end the process before the wait sees it.
 */
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "tools/qeldef/Platform.h"

namespace qel::qeldef::platform {
namespace {

sigset_t interruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void vStreamsPrepare() {}

std::vector<std::string> argumentsGet(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool boTerminal(Stream stream) {
    return ::isatty(stream == Stream::iOutput ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

bool boColoursShown(Stream stream) {
    return boTerminal(stream);
}

bool boBackslashSeparates() {
    return false;
}

std::tm utcPartsOf(std::time_t time) {
    std::tm parts{};
    gmtime_r(&time, &parts);
    return parts;
}

// Blocked before the watcher's thread starts, which inherits the mask: the signals wait for
// this thread alone.
void vInterruptsPrepare() {
    const sigset_t signals = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void vInterruptWait() {
    const sigset_t signals = interruptSignals();
    int iSignal = 0;
    // sigwait returns an error number and not -1; only 0 means that a signal was taken.
    while (sigwait(&signals, &iSignal) != 0) {
    }
}

}  // namespace qel::qeldef::platform
