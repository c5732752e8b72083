# Writes the manual page qeldef(1) from the tool's own help texts, so that the two never differ.
# Run as a script: cmake -DQELDEF=<the built qeldef> -DVERSION=<version> -DOUTPUT=<qeldef.1> -P ...

function(qel_help_get output)
    execute_process(COMMAND ${QELDEF} ${ARGN} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${QELDEF} ${ARGN} --help failed: ${result}")
    endif()
    # Roff reads a backslash as an escape and a line that starts with a dot or a quote as a
    # request: both are made plain text.
    string(REPLACE "\\" "\\e" help "${help}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
    set(${output} "${help}" PARENT_SCOPE)
endfunction()

qel_help_get(tool)
# The commands, as the tool's help lists them below "Subcommands:".
string(FIND "${tool}" "Subcommands:\n" start)
string(SUBSTRING "${tool}" ${start} -1 commands)
string(FIND "${commands}" "\n\n" end)
string(SUBSTRING "${commands}" 0 ${end} commands)
string(REGEX MATCHALL "\n  [a-z]+ " command_lines "${commands}")
set(page ".TH QELDEF 1 \"\" \"qeldef ${VERSION}\" \"User Commands\"
.SH NAME
qeldef \\- query and edit definitions kept at the system, user and project levels
.SH SYNOPSIS
.B qeldef
[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]
.SH DESCRIPTION
.nf
${tool}.fi
.SH COMMANDS
")
foreach(line IN LISTS command_lines)
    string(STRIP "${line}" command)
    qel_help_get(help ${command})
    string(APPEND page ".SS qeldef ${command}\n.nf\n${help}.fi\n")
endforeach()
string(APPEND page ".SH SEE ALSO
The project's docs/qeldef.md, and docs/DocumentFormat.md for the document format.
")
file(WRITE ${OUTPUT} "${page}")
