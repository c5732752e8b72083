// Preloaded into a program under test: the program stops itself (SIGSTOP) right after it first
// takes an exclusive file lock, so that a test can run a second writer while the first one holds
// the lock, and let the first one carry on afterwards.
#include <dlfcn.h>
#include <signal.h>
#include <sys/file.h>

extern "C" int flock(int iDescriptor, int iOperation) noexcept {
    using Flock = int (*)(int, int);
    static const auto pNext = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    static bool boStopped = false;
    const int iResult = pNext(iDescriptor, iOperation);
    if (iResult == 0 && (iOperation & LOCK_EX) != 0 && !boStopped) {
        boStopped = true;
        ::raise(SIGSTOP);
    }
    return iResult;
}
