cmake_minimum_required(VERSION 3.25)
# What a .NET developer does with the package: a fresh console project on .NET 10 adds
# QelDefinition from the folder feed QEL_FEED, takes each C# example of the README's .NET
# section as its program and runs it against a copy of the example suite QEL_EXAMPLES. With
# QEL_AOT, the first example alone is compiled ahead of time (native AOT) and run. Nothing else is
# configured: no library path, and a package folder of its own, so that only the package in the
# feed can be used. Then a publish for each Linux runtime of QEL_RUNTIMES must hold that
# runtime's native library (checked with QEL_READELF), and a build for linux-musl-x64, which the
# package does not carry, must fail naming the runtimes it has. Works in QEL_WORK.
file(REMOVE_RECURSE "${QEL_WORK}")
file(MAKE_DIRECTORY "${QEL_WORK}")
file(COPY "${QEL_EXAMPLES}/" DESTINATION "${QEL_WORK}/examples")
include(${CMAKE_CURRENT_LIST_DIR}/PackageConsumerEnvironment.cmake)
unset(ENV{LD_LIBRARY_PATH})

vRun(${QEL_DOTNET} new console -o Consumer -f net10.0)
# As the README says: the newest package of the feed, a prerelease for builds that are not a
# release; it must be this build's.
vRun(${QEL_DOTNET} add Consumer package QelDefinition --prerelease --source "${QEL_FEED}")
file(READ "${QEL_WORK}/Consumer/Consumer.csproj" sProject)
string(FIND "${sProject}" "Include=\"QelDefinition\" Version=\"${QEL_VERSION}\"" iAt)
if(iAt EQUAL -1)
    message(FATAL_ERROR "The consumer took another version than ${QEL_VERSION}:\n${sProject}")
endif()

# The README's examples: the C# blocks of its .NET section, the API in .NET's own idiom first,
# then the host's facade, each the program of the console project in turn. Both run against the
# copy of the example suite: the first takes its folders from options, relative to the current
# directory, the second from the QEL_* variables.
file(READ "${QEL_README}" sReadme)
string(FIND "${sReadme}" "\n## The .NET bridge" iSection)
if(iSection EQUAL -1)
    message(FATAL_ERROR "The README has no section 'The .NET bridge'")
endif()
string(SUBSTRING "${sReadme}" ${iSection} -1 sSection)
string(SUBSTRING "${sSection}" 1 -1 sRest)
string(FIND "${sRest}" "\n## " iNext)
if(NOT iNext EQUAL -1)
    string(SUBSTRING "${sRest}" 0 ${iNext} sSection)
endif()

set(ENV{QEL_SYSTEM_DIR} "${QEL_WORK}/examples/system")
set(ENV{QEL_USER_DIRS} "${QEL_WORK}/examples/user")
set(ENV{QEL_PROJECT_DIR} "${QEL_WORK}/examples/project")
set(iBlocks 0)
while(TRUE)
    string(FIND "${sSection}" "```csharp\n" iStart)
    if(iStart EQUAL -1)
        break()
    endif()
    math(EXPR iStart "${iStart} + 10")
    string(SUBSTRING "${sSection}" ${iStart} -1 sSection)
    string(FIND "${sSection}" "\n```" iEnd)
    string(SUBSTRING "${sSection}" 0 ${iEnd} sCode)
    string(SUBSTRING "${sSection}" ${iEnd} -1 sSection)
    # The options example needs another process's save: bridge_package_readme runs it.
    if(sCode MATCHES "IOptionsMonitor")
        continue()
    endif()
    math(EXPR iBlocks "${iBlocks} + 1")
    file(WRITE "${QEL_WORK}/Consumer/Program.cs" "${sCode}\n")
    if(QEL_AOT)
        # The API in .NET's idiom, compiled ahead of time: trimming and AOT warnings fail it.
        vRun(${QEL_DOTNET} publish Consumer -c Release -p:PublishAot=true -o aot)
        string(REGEX MATCH "warning IL[0-9]+[^\n]*" sWarning "${sOut}")
        if(sWarning)
            message(SEND_ERROR "Compiling ahead of time warned: ${sWarning}")
        endif()
        vRun("${QEL_WORK}/aot/Consumer")
    else()
        vRun(${QEL_DOTNET} run --project Consumer -c Release)
    endif()
    message(STATUS "The README's example ${iBlocks} printed:\n${sOut}")
    set(lines "red: Signalrot (Fehler im Projekt)" "teal: Türkis (Hinweise)"
              "orange: Orange (Warnings)")
    if(iBlocks EQUAL 1)
        list(APPEND lines "amber: Bernstein")
    endif()
    foreach(sLine ${lines})
        string(FIND "${sOut}" "${sLine}" iAt)
        if(iAt EQUAL -1)
            message(SEND_ERROR "The README's example ${iBlocks} did not print '${sLine}'")
        endif()
    endforeach()
    string(FIND "${sOut}" "not saved" iAt)
    if(NOT iAt EQUAL -1)
        message(SEND_ERROR "The README's example ${iBlocks} did not save: ${sOut}")
    endif()
    if(QEL_AOT)
        return()
    endif()
endwhile()
if(NOT iBlocks EQUAL 2)
    message(SEND_ERROR "Expected two C# examples in the README's .NET section, found ${iBlocks}")
endif()

# A publish for each Linux runtime of the package holds that runtime's native library.
foreach(sRuntime ${QEL_RUNTIMES})
    if(NOT sRuntime MATCHES "^linux-")
        continue()
    endif()
    vRun(${QEL_DOTNET} publish Consumer -c Release -r ${sRuntime} --self-contained false
         -p:UseAppHost=false -o "${QEL_WORK}/publish-${sRuntime}")
    set(sNative "${QEL_WORK}/publish-${sRuntime}/libQelDefinitionNative.so")
    if(NOT EXISTS "${sNative}")
        message(SEND_ERROR "The publish for ${sRuntime} lacks libQelDefinitionNative.so")
        continue()
    endif()
    vRun(${QEL_READELF} -h "${sNative}")
    if(sRuntime STREQUAL "linux-arm64")
        set(sMachine AArch64)
    else()
        set(sMachine "X86-64")
    endif()
    if(NOT sOut MATCHES "Machine: +[^\n]*${sMachine}")
        message(SEND_ERROR "The publish for ${sRuntime} has a native library for another machine:\n${sOut}")
    endif()
endforeach()

# A build for a runtime the package does not carry fails, naming the ones it does.
execute_process(COMMAND ${QEL_DOTNET} build Consumer -c Release -r linux-musl-x64
                        --self-contained false -p:UseAppHost=false
                WORKING_DIRECTORY "${QEL_WORK}" OUTPUT_VARIABLE sOut ERROR_VARIABLE sError
                RESULT_VARIABLE iResult)
if(iResult EQUAL 0)
    message(SEND_ERROR "A build for linux-musl-x64 succeeded without a native library for it")
endif()
string(FIND "${sOut}${sError}" "has no native library for the runtime 'linux-musl-x64'" iAt)
if(iAt EQUAL -1)
    message(SEND_ERROR "A build for linux-musl-x64 failed without saying why:\n${sOut}\n${sError}")
endif()
foreach(sRuntime ${QEL_RUNTIMES})
    if(NOT "${sOut}${sError}" MATCHES "carries the runtimes: [^\n]*${sRuntime}")
        message(SEND_ERROR "The refusal of linux-musl-x64 does not name ${sRuntime}:\n${sOut}")
    endif()
endforeach()
