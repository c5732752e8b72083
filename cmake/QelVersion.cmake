# The version of this build, QEL_VERSION: the release number of the file VERSION (the project's
# version, PROJECT_VERSION), followed for every build that is not a release by a prerelease
# suffix naming the commit, `-dev.<commits>.g<hash>`, so that two builds of different commits
# never share a version (a package cache would otherwise hand out the older one). A build of a
# commit tagged `v<release>` is a release. Without git (a source archive) the suffix is `-dev`.
# QEL_VERSION_SUFFIX, when given, replaces the suffix (`-DQEL_VERSION_SUFFIX=` makes a release).
# QEL_VERSION_PRERELEASE is the suffix alone. QEL_VERSION_NUMERIC is the release number for what only takes numbers (the CMake package
# version, assembly versions); QEL_VERSION_DEBIAN writes the suffix after `~`, which Debian
# orders before the release.

if(DEFINED QEL_VERSION_SUFFIX)
    set(sSuffix "${QEL_VERSION_SUFFIX}")
else()
    set(sSuffix "-dev")
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE sCommit
            RESULT_VARIABLE iResult OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(GIT_FOUND AND iResult EQUAL 0)
        execute_process(COMMAND ${GIT_EXECUTABLE} tag --points-at HEAD
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE sTags ERROR_QUIET)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE sCommits
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT sCommits MATCHES "^[0-9]+$")
            set(sCommits 0)
        endif()
        string(REGEX MATCH "(^|\n)v${PROJECT_VERSION}(\n|$)" sReleaseTag "${sTags}")
        if(sReleaseTag)
            set(sSuffix "")
        else()
            set(sSuffix "-dev.${sCommits}.g${sCommit}")
        endif()
        # A new commit or checkout configures again, so that the suffix follows it.
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE sGitDir
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        foreach(sWatched HEAD logs/HEAD)
            if(EXISTS "${sGitDir}/${sWatched}")
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                    "${sGitDir}/${sWatched}")
            endif()
        endforeach()
    endif()
endif()
if(NOT sSuffix MATCHES "^(-[0-9A-Za-z.-]+)?$")
    message(FATAL_ERROR "QEL_VERSION_SUFFIX '${sSuffix}' is not a prerelease suffix such as -rc.1")
endif()
set(QEL_VERSION_PRERELEASE "${sSuffix}")
set(QEL_VERSION_NUMERIC ${PROJECT_VERSION})
set(QEL_VERSION ${PROJECT_VERSION}${sSuffix})
string(REGEX REPLACE "^-" "~" sDebianSuffix "${sSuffix}")
set(QEL_VERSION_DEBIAN ${PROJECT_VERSION}${sDebianSuffix})
message(STATUS "QEL definitions version ${QEL_VERSION}")
