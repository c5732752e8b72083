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
string(REGEX MATCHALL "\n  [a-z-]+ " command_lines "${commands}")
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
string(APPEND page ".SH EXIT STATUS
.TP
.B 0
Done.
.TP
.B 1
The command failed: an unknown definition or item, a level without a folder, a document that
cannot be read, nothing could be saved, a bad document given to \\fBcheck\\fR, conflicts that
\\fBmerge\\fR wrote.
.TP
.B 2
Bad arguments, or an illegal definition id: the error and the usage on standard error.
.TP
.B 3
The level document is being edited by another writer; try again, or give \\fB--wait\\fR.
.TP
.B 4
The level folder's file system keeps locks within this machine (sshfs, NFS with local locks,
SMB with nobrl): nothing was changed, and trying again does not help.
.TP
.B 5
\\fBmerge\\fR only: a document could not be read as a definition, so nothing was written and
the file is left to git's own merge.
.SH ENVIRONMENT
.TP
.B QEL_SYSTEM_DIR
The system directory S (its level folder is S/Resources/Definitions); default /usr/share/qel.
\\fB--system\\fR overrides it.
.TP
.B QEL_USER_DIRS
The user candidate directories, separated by ':'; the first that has a Definitions folder is
the user level's, else the first. \\fB--user\\fR overrides it.
.TP
.B XDG_CONFIG_HOME\\fR, \\fPHOME
Without QEL_USER_DIRS the user directory is $XDG_CONFIG_HOME/qel, else $HOME/.config/qel;
relative values count as unset.
.TP
.B QEL_PROJECT_DIR
The project directory P (its level folder is P/Definitions); default the current directory.
\\fB--project\\fR overrides it.
.TP
.B NO_COLOR\\fR, \\fPTERM
With \\fB--color=auto\\fR, output is coloured only on a terminal, NO_COLOR unset and TERM
not dumb.
.TP
.B QEL_LEVEL
The level that the writing commands write when \\fB--level\\fR is not given: user or project.
The system level is written only when \\fB--level\\fR names it.
.TP
.B QEL_WATCH_POLL_MS
How often \\fBwatch\\fR compares folders that give no change events (network shares), in
milliseconds; default 1000.
.SH SEE ALSO
The project's docs/qeldef.md, docs/DocumentFormat.md for the document format, and
docs/VersionControl.md for keeping levels in git.
")
file(WRITE ${OUTPUT} "${page}")
