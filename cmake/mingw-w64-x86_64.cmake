# Cross build for 64-bit Windows (win-x64) with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix);
# the shared part is cmake/mingw-w64.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QEL_MINGW_TARGET x86_64-w64-mingw32)
set(QEL_MINGW_DEPS prefix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
