#pragma once

#include <ctime>
#include <string>
#include <vector>

// What the tool takes from the platform: its command line, its standard streams, the time of
// day in UTC, and waiting for an interrupt.
namespace qel::qeldef::platform {

enum class Stream : std::int32_t { iOutput, iError };

// Prepares the standard streams before anything is written. On Windows, UTF-8 text goes to a
// console as UTF-16 (wide console writes) and to a pipe or file as the same bytes as on POSIX
// systems, and the console is asked for virtual-terminal sequences; elsewhere nothing changes.
void vStreamsPrepare();

// The command line as UTF-8: on Windows taken as UTF-16 from the system.
std::vector<std::string> argumentsGet(int argc, char** argv);

// Whether the stream goes to a terminal (a console on Windows).
bool boTerminal(Stream stream);

// Whether colour sequences written to the stream's terminal show as colours.
bool boColoursShown(Stream stream);

// Whether the backslash separates the parts of a path, so that no name holds one: on Windows.
bool boBackslashSeparates();

// The parts of a time in UTC.
std::tm utcPartsOf(std::time_t time);

// Readies the process for `vInterruptWait`; called before any other thread starts.
void vInterruptsPrepare();

// Waits until the process is asked to end: SIGINT or SIGTERM, or on Windows Ctrl+C, Ctrl+Break
// or the console's closing.
void vInterruptWait();

}  // namespace qel::qeldef::platform
