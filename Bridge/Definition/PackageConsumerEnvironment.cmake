# The environment of the dotnet commands of a package consumer script (included by each), and
# how each runs its commands: a package folder of its own in QEL_WORK, so that only the package
# in the feed can be used, and no first-run output or telemetry. No build servers either: a build node that outlives its
# command keeps the output pipe open, and execute_process would wait for it.
set(ENV{NUGET_PACKAGES} "${QEL_WORK}/nuget-packages")
set(ENV{DOTNET_NOLOGO} 1)
set(ENV{DOTNET_CLI_TELEMETRY_OPTOUT} 1)
set(ENV{DOTNET_SKIP_FIRST_TIME_EXPERIENCE} 1)
set(ENV{MSBUILDDISABLENODEREUSE} 1)
set(ENV{DOTNET_CLI_USE_MSBUILD_SERVER} 0)
set(ENV{UseSharedCompilation} false)

# Runs the command ARGN in `sFolder`, bounded; its output is `sOut` of the caller, and a
# failure ends the script with everything it printed.
function(vRunIn sFolder)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${sFolder}" TIMEOUT 600
                    OUTPUT_VARIABLE sOut ERROR_VARIABLE sError RESULT_VARIABLE iResult)
    if(NOT iResult EQUAL 0)
        message(FATAL_ERROR "Failed (${iResult}): ${ARGN}\n${sOut}\n${sError}")
    endif()
    set(sOut "${sOut}" PARENT_SCOPE)
endfunction()

# The same in QEL_WORK.
function(vRun)
    vRunIn("${QEL_WORK}" ${ARGN})
    set(sOut "${sOut}" PARENT_SCOPE)
endfunction()
