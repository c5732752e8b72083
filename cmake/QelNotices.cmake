# qel_notices_write(OUTPUT TITLE PACKAGE...): the licences of third-party code that a binary
# carries compiled in, for its distribution. Each PACKAGE is a Debian package whose copyright file
# (/usr/share/doc/<package>/copyright) is copied in whole: it holds the copyright notices and the
# licence texts of the very version that the build compiled.
function(qel_notices_write output title)
    set(sText "${title}\n")
    foreach(package ${ARGN})
        set(sCopyright /usr/share/doc/${package}/copyright)
        if(NOT EXISTS ${sCopyright})
            message(FATAL_ERROR "No ${sCopyright}: the notices of ${output} name the licences "
                                "of the Debian package ${package}")
        endif()
        file(READ ${sCopyright} sCopyrightText)
        string(APPEND sText "\n==== ${package} (from ${sCopyright}) ====\n\n${sCopyrightText}")
    endforeach()
    # Rewritten only when it changes, so that what packs it is not redone at every configure.
    file(WRITE ${output}.new "${sText}")
    file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
    file(REMOVE ${output}.new)
endfunction()
