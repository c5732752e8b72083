# The environment of the dotnet commands of a package consumer script (included by each): a
# package folder of its own in QEL_WORK, so that only the package in the feed can be used, and
# no first-run output or telemetry. No build servers either: a build node that outlives its
# command keeps the output pipe open, and execute_process would wait for it.
set(ENV{NUGET_PACKAGES} "${QEL_WORK}/nuget-packages")
set(ENV{DOTNET_NOLOGO} 1)
set(ENV{DOTNET_CLI_TELEMETRY_OPTOUT} 1)
set(ENV{DOTNET_SKIP_FIRST_TIME_EXPERIENCE} 1)
set(ENV{MSBUILDDISABLENODEREUSE} 1)
set(ENV{DOTNET_CLI_USE_MSBUILD_SERVER} 0)
set(ENV{UseSharedCompilation} false)
