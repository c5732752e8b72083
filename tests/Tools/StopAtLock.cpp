// Preloaded into a program under test: the program stops itself (SIGSTOP) right after it first
// takes an exclusive file lock, so that a test can run a second writer while the first one holds
// the lock, and let the first one carry on afterwards. With QEL_STOP_AT_REFUSED set it stops
// instead right after its first exclusive lock is refused, so that a test knows a waiting writer
// found the lock held before it lets the holder go.
#include <dlfcn.h>
#include <signal.h>
#include <sys/file.h>

#include <cstdlib>

extern "C" int flock(int iDescriptor, int iOperation) noexcept {
    using Flock = int (*)(int, int);
    static const Flock pNext = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    static const bool boAtRefusal = std::getenv("QEL_STOP_AT_REFUSED") != nullptr;
    static bool boStopped = false;
    const int iResult = pNext(iDescriptor, iOperation);
    if ((iResult == 0) != boAtRefusal && (iOperation & LOCK_EX) != 0 && !boStopped) {
        boStopped = true;
        ::raise(SIGSTOP);
    }
    return iResult;
}
