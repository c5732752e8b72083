#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/qeldef/Qeldef.h"

namespace qel::qeldef {

enum class Command { iFolders, iGet, iShow, iLevels, iCreate, iImport, iSet, iRemove, iWatch };

// One run of the tool as the command line asks for it.
struct Request {
    Command command = Command::iFolders;
    // Level directories given on the command line; the others come from the environment.
    std::optional<std::filesystem::path> system;
    std::vector<std::filesystem::path> userCandidates;
    std::optional<std::filesystem::path> project;

    bool boJson = false;
    std::string sDefinition;
    // `watch`: the definitions to watch.
    std::vector<std::string> definitions;
    // `get`: the requested items, in order. `set`, `remove`: the one item.
    std::vector<std::string> itemIds;
    // Required by the writing commands; `show` takes it to show one level alone.
    std::optional<Level> level;
    std::optional<std::string> sParent;
    std::optional<std::string> sName;
    std::optional<std::string> sDescription;
    std::filesystem::path file;
    bool boReplace = false;
};

// Reads the command line into `request`. False when the run ends here, with `iExitStatus` set:
// 0 after printing help, `iExitUsage` after printing the error and the usage on standard error.
bool boArgumentsParse(int argc, const char* const* argv, Request& request, int& iExitStatus);

}  // namespace qel::qeldef
