// Preloaded into a program under test: the program stops itself (SIGSTOP) right after it first
// takes an exclusive file lock without waiting, so that a test can run a second writer while the
// first one holds the lock, and let the first one carry on afterwards. With QEL_STOP_AT_REFUSED
// set it stops instead right after its first exclusive lock is refused, so that a test knows a
// waiting writer found the lock held before it lets the holder go. With QEL_STOP_AT_WAITED set,
// an exclusive lock taken by waiting for it counts too (the lock of a new temporary file). With
// QEL_STOP_AT_PUBLISH=N set it stops instead right before it renames a file over a document
// ("*.xml") for the Nth time: in the middle of a publication.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

const char* szPublishStop() {
    return std::getenv("QEL_STOP_AT_PUBLISH");
}

}  // namespace

extern "C" int rename(const char* szFrom, const char* szTo) {
    using Rename = int (*)(const char*, const char*);
    static const auto pNext = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    static const int iStopAt = szPublishStop() != nullptr ? std::atoi(szPublishStop()) : 0;
    static int iRenames = 0;
    if (iStopAt > 0 && std::string_view(szTo).ends_with(".xml") && ++iRenames == iStopAt) {
        ::raise(SIGSTOP);
    }
    return pNext(szFrom, szTo);
}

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
    if (szPublishStop() == nullptr && (iResult == 0) != boAtRefusal && boLockCommand &&
        !boStopped && static_cast<struct flock*>(pArgument)->l_type == F_WRLCK) {
        boStopped = true;
        ::raise(SIGSTOP);
    }
    return iResult;
}
