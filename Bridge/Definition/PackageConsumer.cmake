# What a .NET developer does with the package: a fresh console project on .NET 10 adds
# QelDefinition from the folder feed QEL_FEED, takes the C# example of the README's .NET section
# as its program and runs it against a copy of the example suite QEL_EXAMPLES. Nothing else is
# configured: no library path, and a package folder of its own, so that only the package in the
# feed can be used. Then a publish for each Linux runtime of QEL_RUNTIMES must hold that
# runtime's native library (checked with QEL_READELF), and a build for linux-musl-x64, which the
# package does not carry, must fail naming the runtimes it has. Works in QEL_WORK.
file(REMOVE_RECURSE "${QEL_WORK}")
file(MAKE_DIRECTORY "${QEL_WORK}")
file(COPY "${QEL_EXAMPLES}/" DESTINATION "${QEL_WORK}/examples")
set(ENV{NUGET_PACKAGES} "${QEL_WORK}/nuget-packages")
set(ENV{DOTNET_NOLOGO} 1)
set(ENV{DOTNET_CLI_TELEMETRY_OPTOUT} 1)
set(ENV{DOTNET_SKIP_FIRST_TIME_EXPERIENCE} 1)
unset(ENV{LD_LIBRARY_PATH})

function(vRun)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${QEL_WORK}"
                    OUTPUT_VARIABLE sOut ERROR_VARIABLE sError RESULT_VARIABLE iResult)
    if(NOT iResult EQUAL 0)
        message(FATAL_ERROR "Failed: ${ARGN}\n${sOut}\n${sError}")
    endif()
    set(sOut "${sOut}" PARENT_SCOPE)
endfunction()

vRun(${QEL_DOTNET} new console -o Consumer -f net10.0)
# As the README says: the newest package of the feed, a prerelease for builds that are not a
# release; it must be this build's.
vRun(${QEL_DOTNET} add Consumer package QelDefinition --prerelease --source "${QEL_FEED}")
file(READ "${QEL_WORK}/Consumer/Consumer.csproj" sProject)
string(FIND "${sProject}" "Include=\"QelDefinition\" Version=\"${QEL_VERSION}\"" iAt)
if(iAt EQUAL -1)
    message(FATAL_ERROR "The consumer took another version than ${QEL_VERSION}:\n${sProject}")
endif()

# The README's example: the first C# block of its .NET section.
file(READ "${QEL_README}" sReadme)
string(FIND "${sReadme}" "\n## The .NET bridge" iSection)
if(iSection EQUAL -1)
    message(FATAL_ERROR "The README has no section 'The .NET bridge'")
endif()
string(SUBSTRING "${sReadme}" ${iSection} -1 sSection)
string(FIND "${sSection}" "```csharp\n" iStart)
if(iStart EQUAL -1)
    message(FATAL_ERROR "The README's .NET section has no C# example")
endif()
math(EXPR iStart "${iStart} + 10")
string(SUBSTRING "${sSection}" ${iStart} -1 sCode)
string(FIND "${sCode}" "\n```" iEnd)
string(SUBSTRING "${sCode}" 0 ${iEnd} sCode)
file(WRITE "${QEL_WORK}/Consumer/Program.cs" "${sCode}\n")

set(ENV{QEL_SYSTEM_DIR} "${QEL_WORK}/examples/system")
set(ENV{QEL_USER_DIRS} "${QEL_WORK}/examples/user")
set(ENV{QEL_PROJECT_DIR} "${QEL_WORK}/examples/project")
vRun(${QEL_DOTNET} run --project Consumer -c Release)
message(STATUS "The README's example printed:\n${sOut}")
foreach(sLine "red: Signalrot (Fehler im Projekt)" "teal: Türkis (Hinweise)"
              "orange: Orange (Warnings)")
    string(FIND "${sOut}" "${sLine}" iAt)
    if(iAt EQUAL -1)
        message(SEND_ERROR "The README's example did not print '${sLine}'")
    endif()
endforeach()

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
