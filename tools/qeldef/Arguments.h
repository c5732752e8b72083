#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/qeldef/Output.h"
#include "tools/qeldef/Qeldef.h"

namespace qel::qeldef {

enum class Command {
    iFolders,
    iList,
    iGet,
    iShow,
    iLevels,
    iCheck,
    iCreate,
    iImport,
    iSet,
    iRemove,
    iMove,
    iRename,
    iWatch,
    iExport,
    iMerge,
    iDiff,
    iGitSetup,
    iLock,
    iResolve,
    iTextconv,
    iUi
};

// When text output is coloured: `iAuto` on a terminal, unless NO_COLOR is set or TERM is dumb.
enum class Colour { iAuto, iAlways, iNever };

// One run of the tool as the command line asks for it.
struct Request {
    Command command = Command::iFolders;
    // Level directories given on the command line; the others come from the environment.
    std::optional<std::filesystem::path> system;
    std::vector<std::filesystem::path> userCandidates;
    std::optional<std::filesystem::path> project;

    // --json, -z and --field; the terminals are found when the command runs.
    Format format;
    Colour colour = Colour::iAuto;
    std::string sDefinition;
    // `watch`: the definitions to watch.
    std::vector<std::string> definitions;
    // `get`: the requested items, in order. `set`, `remove`: the one item. `resolve`: the
    // conflicted items to resolve.
    std::vector<std::string> itemIds;
    // Required by the writing commands; `show` takes it to show one level alone.
    std::optional<Level> level;
    std::optional<std::string> sParent;
    std::optional<std::string> sName;
    std::optional<std::string> sDescription;
    // `import`: the document to store; `resolve`: the document to resolve; `check`: the
    // documents to check; `merge`: BASE, OURS,
    // THEIRS and the path to name; `diff`: OLD and NEW, or git's seven arguments.
    std::filesystem::path file;
    std::vector<std::filesystem::path> files;
    bool boReplace = false;
    // `get --all`: every merged item instead of the ones named.
    bool boAll = false;
    // `diff --exit-code`: status 1 when the documents differ.
    bool boExitCode = false;
    // `git-setup --command`: the command that git is to run as qeldef.
    std::optional<std::string> sGitCommand;
    // `resolve`: the side taken.
    bool boOurs = false;
    bool boTheirs = false;
    // How long a writer waits for a level that another writer holds.
    double dWaitSeconds = 0;
    // `lock`: the command to run while the lock is held, and its arguments.
    std::vector<std::string> commandLine;
    // `ui`: the port to serve on (0: a free one), whether to leave the browser closed, and what
    // the page may change.
    int iPort = 0;
    bool boNoOpen = false;
    bool boReadOnly = false;
    bool boAllowSystem = false;
};

// Reads the command line into `request`. False when the run ends here, with `iExitStatus` set:
// 0 after printing help or the version, `kiExitUsage` after printing the error on standard
// error (as JSON when --json was given, else with the usage).
bool boArgumentsParse(int argc, const char* const* argv, Request& request, int& iExitStatus);

}  // namespace qel::qeldef
