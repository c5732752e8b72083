// Preloaded into a program under test: the program stops itself (SIGSTOP) right after it first
// takes an exclusive file lock without waiting, so that a test can run a second writer while the
// first one holds the lock, and let the first one carry on afterwards. With QEL_STOP_AT_REFUSED
// set it stops instead right after its first exclusive lock is refused, so that a test knows a
// waiting writer found the lock held before it lets the holder go. With QEL_STOP_AT_WAITED set,
// an exclusive lock taken by waiting for it counts too (the lock of a new temporary file).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>

#include <cstdarg>
#include <cstdlib>

extern "C" int fcntl(int iDescriptor, int iCommand, ...) {
    using Fcntl = int (*)(int, int, ...);
    static const auto pNext = reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, "fcntl"));
    static const bool boAtRefusal = std::getenv("QEL_STOP_AT_REFUSED") != nullptr;
    static const bool boWaitedToo = std::getenv("QEL_STOP_AT_WAITED") != nullptr;
    static bool boStopped = false;
    std::va_list arguments;
    va_start(arguments, iCommand);
    void* pArgument = va_arg(arguments, void*);
    va_end(arguments);
    const int iResult = pNext(iDescriptor, iCommand, pArgument);
    const bool boLockCommand = iCommand == F_OFD_SETLK || (boWaitedToo && iCommand == F_OFD_SETLKW);
    if ((iResult == 0) != boAtRefusal && boLockCommand && !boStopped &&
        static_cast<struct flock*>(pArgument)->l_type == F_WRLCK) {
        boStopped = true;
        ::raise(SIGSTOP);
    }
    return iResult;
}
