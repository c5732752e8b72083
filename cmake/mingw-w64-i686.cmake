# Cross build for 32-bit Windows (win-x86) with Debian's MinGW-w64 (g++-mingw-w64-i686-posix):
# the library for 32-bit processes, such as .NET Framework programs built for x86 or for any CPU
# with Prefer32Bit. The shared part is cmake/mingw-w64.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QEL_MINGW_TARGET i686-w64-mingw32)
set(QEL_MINGW_DEPS prefix-x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
