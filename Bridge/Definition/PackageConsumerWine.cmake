cmake_minimum_required(VERSION 3.25)
# The README's first C# example as a Windows program: a fresh .NET 10 console project takes
# QelDefinition from the folder feed QEL_FEED, is published self-contained for QEL_RUNTIME
# (win-x64 or win-x86), and runs under Wine (QEL_WINE_RUN, scripts/wine-run.sh, which takes the
# loader of the program's bitness) against a copy of the example suite
# QEL_EXAMPLES, loading the MinGW-built QelDefinitionNative.dll from the package. Works in
# QEL_WORK, with a package folder of its own.
file(REMOVE_RECURSE "${QEL_WORK}")
file(MAKE_DIRECTORY "${QEL_WORK}")
file(COPY "${QEL_EXAMPLES}/" DESTINATION "${QEL_WORK}/examples")
include(${CMAKE_CURRENT_LIST_DIR}/PackageConsumerEnvironment.cmake)

vRun(${QEL_DOTNET} new console -o Consumer -f net10.0)
file(WRITE "${QEL_WORK}/nuget.config" "<configuration>
  <packageSources>
    <add key=\"qel\" value=\"${QEL_FEED}\" />
  </packageSources>
</configuration>
")
vRun(${QEL_DOTNET} add Consumer package QelDefinition --version ${QEL_VERSION})

file(READ "${QEL_README}" sReadme)
string(FIND "${sReadme}" "\n## The .NET bridge" iSection)
string(SUBSTRING "${sReadme}" ${iSection} -1 sSection)
string(FIND "${sSection}" "```csharp\n" iStart)
math(EXPR iStart "${iStart} + 10")
string(SUBSTRING "${sSection}" ${iStart} -1 sCode)
string(FIND "${sCode}" "\n```" iEnd)
string(SUBSTRING "${sCode}" 0 ${iEnd} sCode)
file(WRITE "${QEL_WORK}/Consumer/Program.cs" "${sCode}\n")

vRun(${QEL_DOTNET} publish Consumer -c Release -r ${QEL_RUNTIME} --self-contained -o published)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/QelPeMachine.cmake)
string(REPLACE "win-" "" sMachine "${QEL_RUNTIME}")
foreach(file Consumer.exe QelDefinitionNative.dll)
    qel_pe_machine("${QEL_WORK}/published/${file}" sFound)
    if(NOT sFound STREQUAL sMachine)
        message(FATAL_ERROR "The published ${file} is for ${sFound}, not ${sMachine}")
    endif()
endforeach()
foreach(file Consumer.exe QelDefinitionNative.dll "QelDefinitionC#Bridge.dll")
    if(NOT EXISTS "${QEL_WORK}/published/${file}")
        message(FATAL_ERROR "The published program lacks ${file}")
    endif()
endforeach()

# Wine maps the drive Z: to the root of the Linux file system.
foreach(level SYSTEM:system USER:user PROJECT:project)
    string(REGEX REPLACE ":.*" "" sVariable "${level}")
    string(REGEX REPLACE ".*:" "" sFolder "${level}")
    string(REPLACE "/" "\\" sWindows "Z:${QEL_WORK}/examples/${sFolder}")
    if(sVariable STREQUAL "USER")
        set(ENV{QEL_USER_DIRS} "${sWindows}")
    else()
        set(ENV{QEL_${sVariable}_DIR} "${sWindows}")
    endif()
endforeach()
vRun(${QEL_WINE_RUN} "${QEL_WORK}/published/Consumer.exe")
message(STATUS "The README's example printed under Wine:\n${sOut}")
# .NET writes to a pipe in the console's code page on Windows, so the ü of Türkis is not
# compared. The example's edit saves the project document through the Win32 file system.
foreach(sPattern "red: Signalrot \\(Fehler im Projekt\\)" "teal: T[^ ]+rkis \\(Hinweise\\)"
                 "orange: Orange \\(Warnings\\)" "amber: Bernstein")
    if(NOT sOut MATCHES "${sPattern}")
        message(SEND_ERROR "The README's example under Wine did not print '${sPattern}'")
    endif()
endforeach()
