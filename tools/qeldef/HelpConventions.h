#pragma once

#include <string>

// The parts of the help texts that differ between Windows and POSIX systems, so that each
// build's help shows its own platform's ways: how a list of folders is written, what example
// paths look like, and what ends a command that runs until it is interrupted.
namespace qel::qeldef {

struct HelpConventions {
    // What separates the user candidates in QEL_USER_DIRS, and the parts of a path.
    char cListSeparator = ':';
    char cPathSeparator = '/';
    // What the help says of a folder value in quotes, as lines; empty where quotes are part of
    // names.
    std::string sQuotesNote;
    // A project directory, a user directory and an installed qeldef, as examples.
    std::string sProjectExample;
    std::string sUserExample;
    std::string sInstalledExample;
    // The command of the `lock` example that copies a document away.
    std::string sCopyExample;
    // What ends `watch` with status 0.
    std::string sWatchEnd;
    // The help of `lock` before its examples: how the lock is held, what becomes of
    // interrupts while COMMAND runs, and the exit statuses.
    std::string sLockHelp;
};

// The conventions of Windows (`boWindows`) or of POSIX systems.
HelpConventions helpConventionsOf(bool boWindows);

// The conventions of the platform this program is built for.
HelpConventions helpConventionsHere();

// The help text after the tool's own options: examples, the level folders, JSON and the exit
// statuses.
std::string sToolFooterOf(const HelpConventions& conventions);

}  // namespace qel::qeldef
