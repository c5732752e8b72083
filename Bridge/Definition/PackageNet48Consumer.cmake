cmake_minimum_required(VERSION 3.25)
# What a developer of a .NET Framework 4.8 host on Windows does with the package: a fresh console
# project for net48 adds QelDefinition from the folder feed QEL_FEED, takes the C# example of the
# README's .NET section as its program, and builds, once for win-x64 (where NuGet takes the
# runtime asset) and once for any CPU, as .NET Framework projects usually are (where the
# package's build/ targets copy it). Each output folder must hold QelDefinitionNative.dll, the
# package's, beside the assemblies, as the host would load them; the folders are listed. Works
# in QEL_WORK, with a package folder of its own.
file(REMOVE_RECURSE "${QEL_WORK}")
file(MAKE_DIRECTORY "${QEL_WORK}/Consumer")
include(${CMAKE_CURRENT_LIST_DIR}/PackageConsumerEnvironment.cmake)

file(WRITE "${QEL_WORK}/Consumer/Consumer.csproj" "<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFramework>net48</TargetFramework>
    <RuntimeIdentifier>$(QelRuntime)</RuntimeIdentifier>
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

function(vRun)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${QEL_WORK}"
                    OUTPUT_VARIABLE sOut ERROR_VARIABLE sError RESULT_VARIABLE iResult)
    if(NOT iResult EQUAL 0)
        message(FATAL_ERROR "Failed: ${ARGN}\n${sOut}\n${sError}")
    endif()
endfunction()
# The folder feed beside the machine's sources, which serve the reference assemblies.
file(WRITE "${QEL_WORK}/nuget.config" "<configuration>
  <packageSources>
    <add key=\"qel\" value=\"${QEL_FEED}\" />
  </packageSources>
</configuration>
")
file(GLOB packed "$ENV{NUGET_PACKAGES}/qeldefinition/${QEL_VERSION}/runtimes/win-x64/native/QelDefinitionNative.dll")
foreach(runtime win-x64 "")
    vRun(${QEL_DOTNET} build Consumer -c Release -p:QelRuntime=${runtime})
    if(NOT packed)
        file(GLOB packed "$ENV{NUGET_PACKAGES}/qeldefinition/${QEL_VERSION}/runtimes/win-x64/native/QelDefinitionNative.dll")
    endif()
    set(output "${QEL_WORK}/Consumer/bin/Release/net48/${runtime}")
    file(GLOB listed RELATIVE "${output}" "${output}/*")
    list(JOIN listed "\n  " sListed)
    message(STATUS "The net48 consumer's output folder ${output}:\n  ${sListed}")
    foreach(file Consumer.exe QelDefinitionNative.dll "QelDefinitionC#Bridge.dll"
                 QelDefinitionBridge.dll)
        if(NOT file IN_LIST listed)
            message(SEND_ERROR "The net48 consumer's output folder ${output} lacks ${file}")
        endif()
    endforeach()
    if(EXISTS "${output}/QelDefinitionNative.dll")
        file(SHA256 "${output}/QelDefinitionNative.dll" sCopied)
        file(SHA256 "${packed}" sPacked)
        if(NOT sCopied STREQUAL sPacked)
            message(SEND_ERROR "The DLL in ${output} is not the package's")
        endif()
    endif()
endforeach()
