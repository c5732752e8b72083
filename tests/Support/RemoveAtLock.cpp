// Preloaded into a program under test: right before its first exclusive lock of an open file
// whose name ends in ".lock", the file is removed, as another tool deleting the lock file
// between the holder's open and its lock would. The lock is then taken on a file that no name
// leads to any more.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <string>
#include <string_view>

extern "C" int fcntl(int iDescriptor, int iCommand, ...) {
    using Fcntl = int (*)(int, int, ...);
    static const auto pNext = reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, "fcntl"));
    static bool boRemoved = false;
    std::va_list arguments;
    va_start(arguments, iCommand);
    void* pArgument = va_arg(arguments, void*);
    va_end(arguments);
    if (!boRemoved && (iCommand == F_OFD_SETLK || iCommand == F_OFD_SETLKW) &&
        static_cast<struct flock*>(pArgument)->l_type == F_WRLCK) {
        std::array<char, 4096> name{};
        const std::string sLink = "/proc/self/fd/" + std::to_string(iDescriptor);
        const ssize_t iLength = ::readlink(sLink.c_str(), name.data(), name.size() - 1);
        if (iLength > 0 &&
            std::string_view(name.data(), static_cast<std::size_t>(iLength)).ends_with(".lock")) {
            boRemoved = true;
            ::unlink(name.data());
        }
    }
    return pNext(iDescriptor, iCommand, pArgument);
}
