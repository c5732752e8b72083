# The package QelDefinition: the native libraries it carries for each runtime, its readme and
# notices, and the managed build that makes it. Included by CMakeLists.txt once the native library
# of this build is defined; sets QEL_RUNTIMES, QEL_PACKAGE and the dotnet arguments that the
# tests and the benchmarks use.

# The package carries this build's native library for the machine's runtime and those of other
# runtimes built elsewhere: linux-arm64, cross-built below when QEL_NATIVE_LINUX_ARM64 is ON, and
# win-x64 and win-x86 when QEL_NATIVE_WIN_X64 and QEL_NATIVE_WIN_X86 name the
# QelDefinitionNative.dll of the Windows cross builds (presets windows and windows-x86).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(QEL_RUNTIME linux-x64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(QEL_RUNTIME linux-arm64)
else()
    message(FATAL_ERROR "The bridge's package has no runtime for ${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(QEL_RUNTIMES ${QEL_RUNTIME})
set(QEL_NATIVE_ARGUMENTS -p:QelRuntimeIdentifier=${QEL_RUNTIME})
option(QEL_NATIVE_LINUX_ARM64
    "Cross-build the bridge's native library for linux-arm64 (needs g++-aarch64-linux-gnu and libpugixml-dev:arm64)"
    OFF)
set(QEL_NATIVE_WIN_X64 "" CACHE FILEPATH
    "QelDefinitionNative.dll built for win-x64, which the package then carries")
set(QEL_NATIVE_DEPENDS "")
if(QEL_NATIVE_LINUX_ARM64 AND NOT QEL_RUNTIME STREQUAL "linux-arm64")
    find_program(QEL_AARCH64_CXX aarch64-linux-gnu-g++)
    if(NOT QEL_AARCH64_CXX)
        message(FATAL_ERROR "QEL_NATIVE_LINUX_ARM64 is ON but aarch64-linux-gnu-g++ not found "
                            "(Debian package g++-aarch64-linux-gnu)")
    endif()
    include(ExternalProject)
    set(QEL_ARM64_BUILD ${CMAKE_CURRENT_BINARY_DIR}/linux-arm64)
    set(QEL_ARM64_OUTPUT ${QEL_ARM64_BUILD}/Bridge/Definition/bin)
    ExternalProject_Add(QelNativeLinuxArm64
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${QEL_ARM64_BUILD}
        CMAKE_GENERATOR ${CMAKE_GENERATOR}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/aarch64-linux-gnu.cmake
                   -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DQEL_WERROR=${QEL_WERROR}
                   -DQEL_NATIVE_ONLY=ON -DQEL_VERSION_SUFFIX=${QEL_VERSION_PRERELEASE}
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${QEL_ARM64_OUTPUT}/libQelDefinitionNative.so
                         ${QEL_ARM64_OUTPUT}/native_smoke
        USES_TERMINAL_BUILD ON)
    list(APPEND QEL_RUNTIMES linux-arm64)
    list(APPEND QEL_NATIVE_ARGUMENTS
        -p:QelNativeLinuxArm64=${QEL_ARM64_OUTPUT}/libQelDefinitionNative.so)
    list(APPEND QEL_NATIVE_DEPENDS QelNativeLinuxArm64 ${QEL_ARM64_OUTPUT}/libQelDefinitionNative.so)
endif()
set(QEL_NATIVE_WIN_X86 "" CACHE FILEPATH
    "QelDefinitionNative.dll built for win-x86, which the package then carries")
foreach(sArchitecture x64 x86)
    string(TOUPPER ${sArchitecture} sVariable)
    set(sRuntime win-${sArchitecture})
    set(sDll "${QEL_NATIVE_WIN_${sVariable}}")
    if(sDll)
        if(NOT EXISTS ${sDll})
            message(FATAL_ERROR "QEL_NATIVE_WIN_${sVariable} names ${sDll}, which does not exist")
        endif()
        list(APPEND QEL_RUNTIMES ${sRuntime})
        list(APPEND QEL_NATIVE_ARGUMENTS -p:QelNativeWin${sVariable}=${sDll})
        list(APPEND QEL_NATIVE_DEPENDS ${sDll})
    endif()
endforeach()
list(JOIN QEL_RUNTIMES ", " QEL_PACKAGE_RUNTIMES)
# The package's readme names the runtimes it carries.
configure_file(Managed/Package/README.md.in ${CMAKE_CURRENT_BINARY_DIR}/package/README.md @ONLY)
list(APPEND QEL_NATIVE_ARGUMENTS -p:QelPackageReadme=${CMAKE_CURRENT_BINARY_DIR}/package/README.md)
include(${PROJECT_SOURCE_DIR}/cmake/QelNotices.cmake)
qel_notices_write(${CMAKE_CURRENT_BINARY_DIR}/package/THIRD-PARTY-NOTICES.txt
    "The native libraries of the package QelDefinition link pugixml statically. Its copyright
notices and licence:" libpugixml-dev)
list(APPEND QEL_NATIVE_ARGUMENTS
    -p:QelPackageNotices=${CMAKE_CURRENT_BINARY_DIR}/package/THIRD-PARTY-NOTICES.txt)

# The managed assemblies, built by the .NET SDK for .NET Framework 4.8 and .NET 8 from the same
# sources, with the example host and the tests; then the package QelDefinition. Everything the
# SDK writes stays below this build folder.
find_program(QEL_DOTNET dotnet)
if(NOT QEL_DOTNET)
    message(FATAL_ERROR "The managed bridge needs the .NET SDK: no 'dotnet' on the PATH. "
                        "Install the .NET SDK, or configure with -DQEL_BRIDGE=OFF.")
endif()
set(QEL_MANAGED ${CMAKE_CURRENT_SOURCE_DIR}/Managed)
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(QEL_DOTNET_CONFIGURATION Debug)
else()
    set(QEL_DOTNET_CONFIGURATION Release)
endif()
string(TOLOWER ${QEL_DOTNET_CONFIGURATION} QEL_DOTNET_PIVOT)
set(QEL_DOTNET_ARTIFACTS ${CMAKE_CURRENT_BINARY_DIR}/dotnet)
set(QEL_DOTNET_PACKAGES ${CMAKE_CURRENT_BINARY_DIR}/packages)
# What every dotnet command of the build is given; the benchmark's build uses it too. No build
# servers: a node that outlives its command keeps the build's output pipe open, and the build
# would wait for it.
set(QEL_DOTNET_ARGUMENTS --nologo --disable-build-servers -c ${QEL_DOTNET_CONFIGURATION}
    --artifacts-path ${QEL_DOTNET_ARTIFACTS} -p:QelNativeDir=${QEL_BRIDGE_OUTPUT}
    -p:Version=${QEL_VERSION} ${QEL_NATIVE_ARGUMENTS} CACHE INTERNAL "")
set(QEL_DOTNET_BIN ${QEL_DOTNET_ARTIFACTS}/bin CACHE INTERNAL "")
set(QEL_DOTNET_PIVOT ${QEL_DOTNET_PIVOT} CACHE INTERNAL "")
set(QEL_PACKAGE ${QEL_DOTNET_PACKAGES}/QelDefinition.${QEL_VERSION}.nupkg)
file(GLOB_RECURSE QEL_MANAGED_INPUTS CONFIGURE_DEPENDS
    ${QEL_MANAGED}/*.cs ${QEL_MANAGED}/*.csproj ${QEL_MANAGED}/*.props ${QEL_MANAGED}/*.slnx
    ${QEL_MANAGED}/*.md ${QEL_MANAGED}/Package/* ${QEL_MANAGED}/*.targets)
add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/managed.stamp ${QEL_PACKAGE}
    COMMAND ${QEL_DOTNET} build ${QEL_MANAGED}/QelDefinitionManaged.slnx ${QEL_DOTNET_ARGUMENTS}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${QEL_DOTNET_PACKAGES}
    COMMAND ${QEL_DOTNET} pack ${QEL_MANAGED}/QelDefinitionCSharpBridge/QelDefinitionCSharpBridge.csproj
            ${QEL_DOTNET_ARGUMENTS} -o ${QEL_DOTNET_PACKAGES}
    COMMAND ${QEL_DOTNET} pack ${QEL_MANAGED}/QelDefinitionsExtensions/QelDefinitionsExtensions.csproj
            ${QEL_DOTNET_ARGUMENTS} -o ${QEL_DOTNET_PACKAGES}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/managed.stamp
    DEPENDS ${QEL_MANAGED_INPUTS} QelDefinitionNative ${QEL_NATIVE_DEPENDS}
            ${CMAKE_CURRENT_BINARY_DIR}/package/README.md
            ${CMAKE_CURRENT_BINARY_DIR}/package/THIRD-PARTY-NOTICES.txt
            ${PROJECT_SOURCE_DIR}/CMakeLists.txt
    COMMENT "Building the managed assemblies and the package QelDefinition"
    VERBATIM USES_TERMINAL)
add_custom_target(QelDefinitionManaged ALL
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/managed.stamp ${QEL_PACKAGE})
