cmake_minimum_required(VERSION 3.25)
# What a developer of a .NET Framework 4.8 host on Windows does with the package: a fresh console
# project for net48 adds QelDefinition from the folder feed QEL_FEED, takes the C# example of the
# README's .NET section as its program, and builds once for each way such a host is built: for
# the runtimes win-x64 and win-x86 (where NuGet takes the runtime asset), for PlatformTarget x64
# and x86, and for any CPU with and without Prefer32Bit (where the package's build/ targets copy
# the DLLs). Each output folder must hold the package's DLL of the machine that the process has
# (beside the assemblies, or in x64\ and x86\ for any CPU, with none beside them); the folders
# are listed. For x64 and x86, QEL_SMOKE_X64 and QEL_SMOKE_X86 (native_smoke.exe of each
# Windows build) run under Wine (QEL_WINE_RUN) from the output folder, so that they load the DLL
# copied there, against the example suite QEL_EXAMPLES. An Arm64 build must fail, naming the
# runtimes. Works in QEL_WORK, with a package folder of its own.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/QelPeMachine.cmake)
file(REMOVE_RECURSE "${QEL_WORK}")
file(MAKE_DIRECTORY "${QEL_WORK}/Consumer")
include(${CMAKE_CURRENT_LIST_DIR}/PackageConsumerEnvironment.cmake)

file(WRITE "${QEL_WORK}/Consumer/Consumer.csproj" "<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFramework>net48</TargetFramework>
    <RuntimeIdentifier>$(QelRuntime)</RuntimeIdentifier>
    <PlatformTarget Condition=\"'$(QelPlatform)' != ''\">$(QelPlatform)</PlatformTarget>
    <Prefer32Bit>$(QelPrefer32Bit)</Prefer32Bit>
    <LangVersion>latest</LangVersion>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include=\"Microsoft.NETFramework.ReferenceAssemblies\" Version=\"1.0.3\"
                      PrivateAssets=\"all\" />
    <PackageReference Include=\"QelDefinition\" Version=\"${QEL_VERSION}\" />
  </ItemGroup>
</Project>
")
# The README's example for the .NET Framework host: the C# block of its .NET section that uses
# the facade qel.bridge.definition.
file(READ "${QEL_README}" sReadme)
string(FIND "${sReadme}" "\n## The .NET bridge" iSection)
string(SUBSTRING "${sReadme}" ${iSection} -1 sSection)
set(sCode "")
while(sCode STREQUAL "")
    string(FIND "${sSection}" "```csharp\n" iStart)
    if(iStart EQUAL -1)
        message(FATAL_ERROR "The README's .NET section has no C# example of qel.bridge.definition")
    endif()
    math(EXPR iStart "${iStart} + 10")
    string(SUBSTRING "${sSection}" ${iStart} -1 sSection)
    string(FIND "${sSection}" "\n```" iEnd)
    string(SUBSTRING "${sSection}" 0 ${iEnd} sBlock)
    if(sBlock MATCHES "using qel\\.bridge\\.definition;")
        set(sCode "${sBlock}")
    endif()
endwhile()
# .NET Framework has no top-level statements' implicit usings: the example is a whole program.
file(WRITE "${QEL_WORK}/Consumer/Program.cs" "using System;\n${sCode}\n")
# The folder feed beside the machine's sources, which serve the reference assemblies.
file(WRITE "${QEL_WORK}/nuget.config" "<configuration>
  <packageSources>
    <add key=\"qel\" value=\"${QEL_FEED}\" />
  </packageSources>
</configuration>
")
set(sPacked "$ENV{NUGET_PACKAGES}/qeldefinition/${QEL_VERSION}/runtimes")
# Each build: its name, the output folder below bin/Release/net48, its properties, and each
# DLL's place in the output folder with the machine it must have.
set(builds
    "win-x64||-p:QelRuntime=win-x64|QelDefinitionNative.dll=x64"
    "win-x86||-p:QelRuntime=win-x86|QelDefinitionNative.dll=x86"
    "x64|x64|-p:QelPlatform=x64|QelDefinitionNative.dll=x64"
    "x86|x86|-p:QelPlatform=x86|QelDefinitionNative.dll=x86"
    "AnyCPU|any|-p:QelPrefer32Bit=false|x64/QelDefinitionNative.dll=x64,x86/QelDefinitionNative.dll=x86"
    "AnyCPU-Prefer32Bit|any32|-p:QelPrefer32Bit=true|x64/QelDefinitionNative.dll=x64,x86/QelDefinitionNative.dll=x86")
foreach(build ${builds})
    string(REPLACE "|" ";" fields "${build}")
    list(GET fields 0 sName)
    list(GET fields 2 sProperty)
    list(GET fields 3 sDlls)
    string(REPLACE "," ";" dlls "${sDlls}")
    # A project of its own for each build, so that no build reuses another's intermediate files.
    set(sProject "${QEL_WORK}/Consumer-${sName}")
    file(COPY "${QEL_WORK}/Consumer/" DESTINATION "${sProject}")
    vRun(${QEL_DOTNET} build "${sProject}" -c Release ${sProperty})
    set(output "${sProject}/bin/Release/net48")
    if(sName MATCHES "^win-")
        string(APPEND output "/${sName}")
    endif()
    file(GLOB_RECURSE listed RELATIVE "${output}" "${output}/*")
    list(JOIN listed "\n  " sListed)
    message(STATUS "The net48 consumer's output folder for ${sName}, ${output}:\n  ${sListed}")
    foreach(file Consumer.exe "QelDefinitionC#Bridge.dll" QelDefinitionBridge.dll)
        if(NOT file IN_LIST listed)
            message(SEND_ERROR "The net48 consumer's output folder ${output} lacks ${file}")
        endif()
    endforeach()
    set(places "")
    foreach(dll ${dlls})
        string(REGEX REPLACE "=.*" "" sPlace "${dll}")
        string(REGEX REPLACE ".*=" "" sMachine "${dll}")
        list(APPEND places "${sPlace}")
        if(NOT sPlace IN_LIST listed)
            message(SEND_ERROR "The net48 consumer's output folder for ${sName} lacks ${sPlace}")
            continue()
        endif()
        qel_pe_machine("${output}/${sPlace}" sFound)
        if(NOT sFound STREQUAL sMachine)
            message(SEND_ERROR "${sPlace} of the ${sName} build is for ${sFound}, not ${sMachine}")
        endif()
        file(SHA256 "${output}/${sPlace}" sCopied)
        file(SHA256 "${sPacked}/win-${sMachine}/native/QelDefinitionNative.dll" sPackaged)
        if(NOT sCopied STREQUAL sPackaged)
            message(SEND_ERROR "${sPlace} of the ${sName} build is not the package's win-${sMachine} DLL")
        endif()
    endforeach()
    # No other copy of the library, which a process of the other bitness could load first.
    foreach(file ${listed})
        if(file MATCHES "QelDefinitionNative[.]dll$" AND NOT file IN_LIST places)
            message(SEND_ERROR "The ${sName} build's output folder has a stray ${file}")
        endif()
    endforeach()
    # A program of the process's bitness loads the DLL that was copied, under Wine.
    if(sName MATCHES "^x(64|86)$" AND QEL_WINE_RUN)
        string(TOUPPER "${sName}" sVariable)
        file(COPY "${QEL_SMOKE_${sVariable}}" DESTINATION "${output}")
        # A prefix for each bitness: one that Wine's 32-bit loader made runs no 64-bit program.
        set(ENV{QEL_WINEPREFIX} "${QEL_WORK}/wine-${sName}")
        vRun(${QEL_WINE_RUN} "${output}/native_smoke.exe" "Z:${QEL_EXAMPLES}")
        # The Windows builds may be of another commit than this one, so any version will do.
        if(NOT sOut MATCHES "^version [0-9][^\r\n]*\r?\nred: Signalrot \\(Fehler im Projekt\\)")
            message(SEND_ERROR "native_smoke.exe (${sName}) with the copied DLL printed:\n${sOut}")
        endif()
        message(STATUS "native_smoke.exe (${sName}) under Wine with the copied DLL:\n${sOut}")
    elseif(sName MATCHES "^x(64|86)$")
        message(STATUS "NOT RUN: the ${sName} program under Wine, which this machine lacks")
    endif()
endforeach()

# There is no Arm64 DLL: the build says so, naming the runtimes that the package carries.
file(COPY "${QEL_WORK}/Consumer/" DESTINATION "${QEL_WORK}/Consumer-ARM64")
execute_process(COMMAND ${QEL_DOTNET} build "${QEL_WORK}/Consumer-ARM64" -c Release
                        -p:QelPlatform=ARM64
                WORKING_DIRECTORY "${QEL_WORK}" OUTPUT_VARIABLE sOut ERROR_VARIABLE sError
                RESULT_VARIABLE iResult)
if(iResult EQUAL 0)
    message(SEND_ERROR "The net48 consumer built for ARM64, with no DLL for it")
elseif(NOT sOut MATCHES "no native library for PlatformTarget 'ARM64'. It carries the runtimes: [^.]*win-x64, win-x86")
    message(SEND_ERROR "The ARM64 build failed without naming the runtimes:\n${sOut}\n${sError}")
endif()
