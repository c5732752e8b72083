/*
 * Builds the help passages that depend on the platform, and the footer that uses some of them.
 * helpConventionsOf fills one HelpConventions for Windows or for POSIX systems from its argument
 * alone, so either set can be made on either platform; helpConventionsHere picks the one for this
 * build. sToolFooterOf takes the separators, the project example and the quotes note from the
 * struct it is given and asks nothing of the platform itself.
 */
#include "tools/qeldef/HelpConventions.h"

#include <filesystem>

namespace qel::qeldef {

HelpConventions helpConventionsOf(bool boWindows) {
    // Shared by both lock texts, which put it after a line break and go on with "While" on its
    // last line; the space at its end keeps the words apart.
    constexpr const char* kszLockUse =
        "meanwhile no writer changes the document, and writers that find it held name this\n"
        "process. The document must exist. The lock is never passed to COMMAND, so a\n"
        "qeldef write of the same level inside it finds the level held (status 3). ";
    // Begins in the middle of the list of statuses: the Windows text starts a new line before it,
    // the POSIX text continues the current one. A change of wording here has to fit both line
    // lengths.
    constexpr const char* kszLockStatuses =
        "3 the level stayed held past --wait, and the other\n"
        "statuses of the writing commands when the lock cannot be taken.";
    if (boWindows) {
        // The values are matched to the members of HelpConventions by position. Most are strings,
        // so two swapped ones would still compile and only show up as wrong help; a member added
        // to the struct needs its value at the same place in both lists.
        return {
            ';',
            '\\',
            "Quotes in a folder value are not part of it (cmd.exe's set QEL_PROJECT_DIR=\"D:\\My "
            "work\"\nkeeps them), and a folder in the long form (\\\\?\\D:\\work) is taken as it "
            "is.\n",
            "D:\\work\\app",
            "%APPDATA%\\qel",
            "\"C:\\Program Files\\qel\\qeldef.exe\"",
            "cmd /c copy colours.xml D:\\backup\\",
            "Ctrl+C, Ctrl+Break or closing the console ends it",
            std::string("Takes the lock that every writer takes before it changes the level's "
                        "document (a\nLockFileEx lock on DOCUMENT.lock), runs COMMAND with "
                        "the tool's standard streams, and\nlets the lock go when COMMAND "
                        "ends:\n") +
                kszLockUse +
                "While\nCOMMAND runs, Ctrl+C and Ctrl+Break reach it on the console and the "
                "tool waits for its\nend; if the tool itself is ended, the lock goes with "
                "it.\n\nExit status: COMMAND's own; 127 COMMAND was not found, 126 it could "
                "not be run;\n" +
                kszLockStatuses};
    }
    // The same order as in the Windows list. The empty third value is the quotes note, which
    // leaves no trace in the footer. The first piece of the lock help is made a std::string
    // because two plain literals or pointers cannot be joined with +.
    return {':',
            '/',
            "",
            "~/work/app",
            "~/.config/qel",
            "/opt/qel/bin/qeldef",
            "cp colours.xml ~/backup/",
            "SIGINT or SIGTERM ends it",
            std::string("Takes the lock that every writer takes before it changes the level's "
                        "document (an\nopen file description lock on DOCUMENT.lock, which "
                        "flock(1) cannot see), runs\nCOMMAND with the tool's standard streams, "
                        "and lets the lock go when COMMAND ends:\n") +
                kszLockUse +
                "While\nCOMMAND runs, the tool ignores SIGINT and SIGQUIT; if the tool itself "
                "is killed,\nthe lock goes with it.\n\nExit status: COMMAND's own (128 plus the "
                "signal that ended it); 127 COMMAND was not\nfound, 126 it could not be run; " +
                kszLockStatuses};
}

HelpConventions helpConventionsHere() {
    // The preferred separator is fixed when the program is built, so the answer is the same on
    // each call.
    return helpConventionsOf(std::filesystem::path::preferred_separator == '\\');
}

std::string sToolFooterOf(const HelpConventions& conventions) {
    const std::string sSeparator(1, conventions.cPathSeparator);
    // Spells out a level's folder below its root: with '/' as separator, "S" with resources gives
    // S/Resources/Definitions, and "U" without gives U/Definitions.
    const auto sFolder = [&sSeparator](const char* szRoot, bool boResources) {
        return std::string(szRoot) + sSeparator +
               (boResources ? "Resources" + sSeparator : std::string()) + "Definitions";
    };
    // Line breaks are set by hand, so a longer example or note shifts the text after it up to the
    // next break. The quotes note stands between two complete lines and brings its own final line
    // break; when it is empty, no blank line is left.
    return "Examples:\n"
           "  qeldef folders\n"
           "  qeldef list\n"
           "  qeldef show colours\n"
           "  qeldef get colours red teal\n"
           "  qeldef --project " +
           conventions.sProjectExample +
           " set colours orange --parent warm --name Orangerot --level project\n\n"
           "Level folders: --system S reads " +
           sFolder("S", true) + ", --user U reads " + sFolder("U", false) +
           " (the first\ncandidate that has one, else the first candidate), --project P reads " +
           sFolder("P", false) +
           ". A level not\ngiven takes its directory from QEL_SYSTEM_DIR, QEL_USER_DIRS ('" +
           std::string(1, conventions.cListSeparator) + "'-separated) or QEL_PROJECT_DIR.\n" +
           conventions.sQuotesNote +
           "A level without a usable directory, or whose folder is a higher level's, has no "
           "folder and\ncannot be written: 'qeldef folders' says why.\n\n"
           "Every command takes --json: its output is then one JSON document, and an error one "
           "JSON object\n{\"code\": ..., \"message\": ...} on standard error. An id that starts "
           "with '-' goes after '--'.\n\n"
           "Exit status: 0 success; 1 the command failed (unknown definition or item, unreadable "
           "document,\nnothing could be saved, conflicts a merge wrote, ...); 2 bad arguments or "
           "an illegal definition\nid; 3 the level document is being edited or saved elsewhere, "
           "try again (or give --wait\nSECONDS); 4 the folder's file system keeps locks within "
           "this machine; 5 merge could not read a\ndocument and left the file to git. 'lock' "
           "answers the status of the command it ran.";
}

}  // namespace qel::qeldef
