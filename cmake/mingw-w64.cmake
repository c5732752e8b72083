# The part of the Windows cross builds that both bitnesses share, included by
# cmake/mingw-w64-x86_64.cmake and cmake/mingw-w64-i686.cmake once they have set
# QEL_MINGW_TARGET (the compiler's target triplet) and QEL_MINGW_DEPS (the folder under
# build/windows-deps that scripts/windows-deps.sh prepares for that bitness). Debian's MinGW-w64
# is the POSIX-threads variant, so that std::thread and std::mutex work. The C and C++ runtimes
# and winpthread are linked statically: the programs and the DLL need only Windows' own DLLs.
# Libraries are found only in MinGW-w64's folder and in the prepared prefix, so that no Linux
# header or library reaches the build. Tests run under Wine through scripts/wine-run.sh, which
# picks Wine's loader by the program's machine type.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QEL_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QEL_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${QEL_MINGW_TARGET}-windres)

if(NOT QEL_WINDOWS_DEPS)
    set(QEL_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/${QEL_MINGW_DEPS}")
endif()
get_filename_component(QEL_WINDOWS_DEPS "${QEL_WINDOWS_DEPS}" ABSOLUTE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QEL_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_MINGW_TARGET} "${QEL_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
