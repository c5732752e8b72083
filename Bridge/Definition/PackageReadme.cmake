cmake_minimum_required(VERSION 3.25)
# What a .NET developer does who follows only the README's .NET section: a nuget.config made as
# it says (the build's package folder QEL_FEED in place of its placeholder, and the public
# feed), a fresh console project on .NET 10 that takes every package with the section's
# `dotnet add package` commands, the first C# example run on a copy of the example suite
# QEL_EXAMPLES, and the options example, which must see a save that QEL_QELDEF makes in another
# process. With QEL_MONO, a .NET Framework 4.8 project built as the section says
# (`-r linux-x64`) runs the facade's example under Mono. Works in QEL_WORK; each wait is
# bounded.
file(REMOVE_RECURSE "${QEL_WORK}")
file(MAKE_DIRECTORY "${QEL_WORK}")
file(COPY "${QEL_EXAMPLES}/" DESTINATION "${QEL_WORK}/examples")
include(${CMAKE_CURRENT_LIST_DIR}/PackageConsumerEnvironment.cmake)
unset(ENV{LD_LIBRARY_PATH})

function(vExpect sOut sLine sWhat)
    string(FIND "${sOut}" "${sLine}" iAt)
    if(iAt EQUAL -1)
        message(SEND_ERROR "${sWhat} did not print '${sLine}':\n${sOut}")
    endif()
endfunction()

# The README's .NET section.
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

# Its nuget.config, in the folder above the projects.
string(REGEX MATCH "cat > nuget.config <<'END'\n(.*)\nEND\n" sMatch "${sSection}")
if(NOT sMatch)
    message(FATAL_ERROR "The README's .NET section makes no nuget.config")
endif()
string(FIND "${CMAKE_MATCH_1}" "/path/to/qel/build/packages/Bridge/Definition/packages" iAt)
if(iAt EQUAL -1)
    message(FATAL_ERROR "The README's nuget.config names no package folder of a build")
endif()
string(REPLACE "/path/to/qel/build/packages/Bridge/Definition/packages" "${QEL_FEED}" sConfig
               "${CMAKE_MATCH_1}")
file(WRITE "${QEL_WORK}/nuget.config" "${sConfig}\n")

# Its C# examples by what they use.
set(sStoreExample "")
set(sOptionsExample "")
set(sFacadeExample "")
set(sBlocks "${sSection}")
while(TRUE)
    string(FIND "${sBlocks}" "```csharp\n" iStart)
    if(iStart EQUAL -1)
        break()
    endif()
    math(EXPR iStart "${iStart} + 10")
    string(SUBSTRING "${sBlocks}" ${iStart} -1 sBlocks)
    string(FIND "${sBlocks}" "\n```" iEnd)
    string(SUBSTRING "${sBlocks}" 0 ${iEnd} sCode)
    string(SUBSTRING "${sBlocks}" ${iEnd} -1 sBlocks)
    if(sCode MATCHES "IOptionsMonitor")
        set(sOptionsExample "${sCode}")
    elseif(sCode MATCHES "using qel\\.bridge\\.definition;")
        set(sFacadeExample "${sCode}")
    elseif(sStoreExample STREQUAL "")
        set(sStoreExample "${sCode}")
    endif()
endwhile()
if(sStoreExample STREQUAL "" OR sOptionsExample STREQUAL "" OR sFacadeExample STREQUAL "")
    message(FATAL_ERROR "The README's .NET section lacks the store's, the options' or the "
                        "facade's example")
endif()

# A fresh project that takes its packages with the section's commands, as they stand.
vRun(${QEL_DOTNET} new console -o App -f net10.0)
string(REGEX MATCHALL "dotnet add package [^\n`#]*" commands "${sSection}")
list(REMOVE_DUPLICATES commands)
list(LENGTH commands iCommands)
if(iCommands LESS 4)
    message(FATAL_ERROR "Expected four 'dotnet add package' commands in the README, found: ${commands}")
endif()
foreach(sCommand ${commands})
    string(STRIP "${sCommand}" sCommand)
    separate_arguments(arguments UNIX_COMMAND "${sCommand}")
    list(REMOVE_AT arguments 0)
    vRunIn("${QEL_WORK}/App" ${QEL_DOTNET} ${arguments})
endforeach()
file(READ "${QEL_WORK}/App/App.csproj" sProject)
foreach(sPackage QelDefinition QelDefinition.Extensions)
    string(FIND "${sProject}" "Include=\"${sPackage}\" Version=\"${QEL_VERSION}\"" iAt)
    if(iAt EQUAL -1)
        message(FATAL_ERROR "The project took another ${sPackage} than ${QEL_VERSION}:\n${sProject}")
    endif()
endforeach()

# The store's example, on the copy of the example suite.
file(WRITE "${QEL_WORK}/App/Program.cs" "${sStoreExample}\n")
vRun(${QEL_DOTNET} run --project App -c Release)
vExpect("${sOut}" "amber: Bernstein" "The store's example")

# The options example, with qeldef saving in another process once the program has read the
# options; the program ends when it has seen the save, or after a minute.
file(WRITE "${QEL_WORK}/App/Program.cs" "${sOptionsExample}\n")
vRun(${QEL_DOTNET} build App -c Release -o "${QEL_WORK}/options")
file(WRITE "${QEL_WORK}/options.sh" "\
\"$1\" options/App.dll >options.out 2>&1 &
program=$!
tries=0
until grep -q '^orange: ' options.out; do
    tries=$((tries + 1))
    if [ $tries -gt 1200 ] || ! kill -0 $program 2>/dev/null; then
        break
    fi
    sleep 0.1
done
\"$2\" --system examples/system --user examples/user --project examples/project \\
    set colours orange --name Orangerot --level project
wait $program
")
vRun(sh options.sh "${QEL_DOTNET}" "${QEL_QELDEF}")
file(READ "${QEL_WORK}/options.out" sOut)
message(STATUS "The options example printed:\n${sOut}")
vExpect("${sOut}" "orange: Orange\n" "The options example")
vExpect("${sOut}" "orange is now: Orangerot" "The options example")

# The facade's example in a .NET Framework 4.8 project under Mono, built as the section says.
if(QEL_MONO)
    file(MAKE_DIRECTORY "${QEL_WORK}/Net48")
    file(WRITE "${QEL_WORK}/Net48/App.csproj" "<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFramework>net48</TargetFramework>
    <LangVersion>latest</LangVersion>
  </PropertyGroup>
</Project>
")
    file(WRITE "${QEL_WORK}/Net48/Program.cs" "${sFacadeExample}\n")
    vRunIn("${QEL_WORK}/Net48" ${QEL_DOTNET} add package QelDefinition --prerelease)
    vRunIn("${QEL_WORK}/Net48" ${QEL_DOTNET} add package
         Microsoft.NETFramework.ReferenceAssemblies --version 1.0.3)
    string(REGEX MATCH "\ndotnet build -c Release -r linux-x64\n" sBuild "${sSection}")
    if(NOT sBuild)
        message(FATAL_ERROR "The README gives no build of the net48 project for Mono")
    endif()
    vRunIn("${QEL_WORK}/Net48" ${QEL_DOTNET} build -c Release -r linux-x64)
    set(ENV{QEL_SYSTEM_DIR} "${QEL_WORK}/examples/system")
    set(ENV{QEL_USER_DIRS} "${QEL_WORK}/examples/user")
    set(ENV{QEL_PROJECT_DIR} "${QEL_WORK}/examples/project")
    vRunIn("${QEL_WORK}/Net48" ${QEL_MONO} bin/Release/net48/linux-x64/App.exe)
    message(STATUS "The facade's example under Mono printed:\n${sOut}")
    vExpect("${sOut}" "red: Signalrot (Fehler im Projekt)" "The facade's example under Mono")
    vExpect("${sOut}" "teal: Türkis (Hinweise)" "The facade's example under Mono")
    string(FIND "${sOut}" "not saved" iAt)
    if(NOT iAt EQUAL -1)
        message(SEND_ERROR "The facade's example under Mono did not save:\n${sOut}")
    endif()
endif()
