# The checks of the package QelDefinition: its contents, and fresh projects that take it from a
# folder feed. Included by CMakeLists.txt in builds with tests and without sanitizers.

# The package of a plain build: both assemblies with their documentation for both targets, the
# native library as a runtime asset that needs nothing beyond a bare system, the version, readme
# and licence. The library's separate debug information holds something only where the build's
# compiler flags ask for it (-g: Debug and RelWithDebInfo, not Release or MinSizeRel).
string(TOUPPER "${CMAKE_BUILD_TYPE}" QEL_BUILD_TYPE_UPPER)
if(" ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${QEL_BUILD_TYPE_UPPER}} " MATCHES " -g[0-9]? ")
    set(QEL_DEBUG_INFO_EXPECTED ON)
else()
    set(QEL_DEBUG_INFO_EXPECTED OFF)
endif()
find_program(QEL_READELF readelf REQUIRED)
add_test(NAME bridge_package_contents
    COMMAND ${CMAKE_COMMAND} -DQEL_PACKAGE=${QEL_PACKAGE} -DQEL_VERSION=${QEL_VERSION}
            "-DQEL_RUNTIMES=${QEL_RUNTIMES}" -DQEL_READELF=${QEL_READELF}
            -DQEL_DEBUG_INFO=$<TARGET_FILE:QelDefinitionNative>.debug
            -DQEL_DEBUG_INFO_EXPECTED=${QEL_DEBUG_INFO_EXPECTED}
            -DQEL_WORK=${CMAKE_CURRENT_BINARY_DIR}/package-contents
            -P ${CMAKE_CURRENT_SOURCE_DIR}/CheckPackage.cmake)

# A fresh console project takes the package from a folder feed and runs the README's C#
# example against the example suite on .NET 10, with no library path set.
add_test(NAME bridge_package_consumer
    COMMAND ${CMAKE_COMMAND} -DQEL_DOTNET=${QEL_DOTNET} -DQEL_FEED=${QEL_DOTNET_PACKAGES}
            -DQEL_VERSION=${QEL_VERSION} -DQEL_README=${PROJECT_SOURCE_DIR}/README.md
            "-DQEL_RUNTIMES=${QEL_RUNTIMES}" -DQEL_READELF=${QEL_READELF}
            -DQEL_EXAMPLES=${PROJECT_SOURCE_DIR}/examples
            -DQEL_WORK=${CMAKE_CURRENT_BINARY_DIR}/package-consumer
            -P ${CMAKE_CURRENT_SOURCE_DIR}/PackageConsumer.cmake)
set_tests_properties(bridge_package_consumer PROPERTIES LABELS managed)
# Only the README's .NET section, followed as it stands: its nuget.config and package commands,
# the store's example, and the options example seeing a save by qeldef in another process; the
# facade's example in a net48 project under Mono.
add_test(NAME bridge_package_readme
    COMMAND ${CMAKE_COMMAND} -DQEL_DOTNET=${QEL_DOTNET} -DQEL_FEED=${QEL_DOTNET_PACKAGES}
            -DQEL_VERSION=${QEL_VERSION} -DQEL_README=${PROJECT_SOURCE_DIR}/README.md
            -DQEL_EXAMPLES=${PROJECT_SOURCE_DIR}/examples -DQEL_QELDEF=$<TARGET_FILE:qeldef>
            -DQEL_MONO=${QEL_MONO} -DQEL_WORK=${CMAKE_CURRENT_BINARY_DIR}/package-readme
            -P ${CMAKE_CURRENT_SOURCE_DIR}/PackageReadme.cmake)
set_tests_properties(bridge_package_readme PROPERTIES LABELS managed TIMEOUT 1500)
# The same project with the API in .NET's idiom, compiled ahead of time.
add_test(NAME bridge_package_aot
    COMMAND ${CMAKE_COMMAND} -DQEL_DOTNET=${QEL_DOTNET} -DQEL_FEED=${QEL_DOTNET_PACKAGES}
            -DQEL_VERSION=${QEL_VERSION} -DQEL_README=${PROJECT_SOURCE_DIR}/README.md
            -DQEL_EXAMPLES=${PROJECT_SOURCE_DIR}/examples -DQEL_AOT=ON
            -DQEL_WORK=${CMAKE_CURRENT_BINARY_DIR}/package-aot
            -P ${CMAKE_CURRENT_SOURCE_DIR}/PackageConsumer.cmake)
set_tests_properties(bridge_package_aot PROPERTIES LABELS managed)

# A .NET Framework 4.8 console project takes the package from the folder feed and builds here for
# each platform a desktop host is built for; each output folder must hold the Windows DLL of the
# process's bitness, which native_smoke.exe of that bitness, copied there, loads under Wine.
if(CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL "x86_64" AND EXISTS /usr/lib/wine/wine64)
    set(QEL_PACKAGE_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
else()
    set(QEL_PACKAGE_WINE_RUN "")
endif()
if(QEL_NATIVE_WIN_X64 AND QEL_NATIVE_WIN_X86)
    get_filename_component(QEL_SMOKE_X64 ${QEL_NATIVE_WIN_X64} DIRECTORY)
    get_filename_component(QEL_SMOKE_X86 ${QEL_NATIVE_WIN_X86} DIRECTORY)
    add_test(NAME bridge_package_net48_consumer
        COMMAND ${CMAKE_COMMAND} -DQEL_DOTNET=${QEL_DOTNET} -DQEL_FEED=${QEL_DOTNET_PACKAGES}
                -DQEL_VERSION=${QEL_VERSION} -DQEL_README=${PROJECT_SOURCE_DIR}/README.md
                -DQEL_EXAMPLES=${PROJECT_SOURCE_DIR}/examples
                -DQEL_SMOKE_X64=${QEL_SMOKE_X64}/native_smoke.exe
                -DQEL_SMOKE_X86=${QEL_SMOKE_X86}/native_smoke.exe
                -DQEL_WINE_RUN=${QEL_PACKAGE_WINE_RUN}
                -DQEL_WORK=${CMAKE_CURRENT_BINARY_DIR}/package-net48-consumer
                -P ${CMAKE_CURRENT_SOURCE_DIR}/PackageNet48Consumer.cmake)
    set_tests_properties(bridge_package_net48_consumer PROPERTIES LABELS managed)
endif()
# The same example as a self-contained .NET 10 program for each Windows runtime the package
# carries, under Wine's loader of that bitness, on x86-64 machines that have Wine (the windows
# variant of scripts/test.sh says when it cannot run).
foreach(sArchitecture x64 x86)
    string(TOUPPER ${sArchitecture} sVariable)
    if(QEL_NATIVE_WIN_${sVariable} AND QEL_PACKAGE_WINE_RUN)
        set(sName bridge_package_consumer_wine)
        if(sArchitecture STREQUAL "x86")
            set(sName bridge_package_consumer_wine_x86)
        endif()
        add_test(NAME ${sName}
            COMMAND ${CMAKE_COMMAND} -DQEL_DOTNET=${QEL_DOTNET} -DQEL_FEED=${QEL_DOTNET_PACKAGES}
                    -DQEL_VERSION=${QEL_VERSION} -DQEL_README=${PROJECT_SOURCE_DIR}/README.md
                    -DQEL_EXAMPLES=${PROJECT_SOURCE_DIR}/examples -DQEL_RUNTIME=win-${sArchitecture}
                    -DQEL_WINE_RUN=${QEL_PACKAGE_WINE_RUN}
                    -DQEL_WORK=${CMAKE_CURRENT_BINARY_DIR}/package-consumer-wine-${sArchitecture}
                    -P ${CMAKE_CURRENT_SOURCE_DIR}/PackageConsumerWine.cmake)
        set_tests_properties(${sName} PROPERTIES LABELS managed
            ENVIRONMENT "QEL_WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/wine-${sArchitecture}")
    endif()
endforeach()
