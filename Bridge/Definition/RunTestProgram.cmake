cmake_minimum_required(VERSION 3.25)
# Runs an xunit v3 test program, QEL_COMMAND (the program, or its runtime and the program,
# separated by |), and fails unless it exits with 0 and its summary says that tests ran, none
# failed, and exactly QEL_SKIPPED were skipped: a test that starts skipping, or a runner that
# stops after finding nothing, does not pass unnoticed. Its output is printed whole, the reasons
# of skips included. With QEL_QUIET, a native report on standard error fails it too.
string(REPLACE "|" ";" command "${QEL_COMMAND}")
execute_process(COMMAND ${command} -noColor
                OUTPUT_VARIABLE sOut ERROR_VARIABLE sError RESULT_VARIABLE iResult)
message("${sOut}${sError}")
if(NOT iResult EQUAL 0)
    message(FATAL_ERROR "The test program exited with ${iResult}")
endif()
# A native report on standard error, as the assertion layer's default handler writes it.
if(QEL_QUIET AND sError MATCHES "(^|\n)assertion: [^\n]*")
    message(FATAL_ERROR "A native report reached standard error: ${CMAKE_MATCH_0}")
endif()
set(sSummary "Total: [1-9][0-9]*, Errors: 0, Failed: 0, Skipped: ${QEL_SKIPPED}, Not Run: 0,")
if(NOT sOut MATCHES "${sSummary}")
    message(FATAL_ERROR "The summary is not '${sSummary}'")
endif()
