#include "tools/qeldef/Arguments.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "Libraries/Definition/QelDefinitionAdmin.h"

namespace qel::qeldef {
namespace {

constexpr const char* kszFooter = R"(Examples:
  qeldef folders
  qeldef show colours
  qeldef get colours red teal
  qeldef --project ~/work/app set colours orange --parent warm --name Orangerot --level project

Level folders: --system S reads S/Resources/Definitions, --user U reads U/Definitions (the first
candidate that has one, else the first candidate), --project P reads P/Definitions. A level not
given takes its directory from QEL_SYSTEM_DIR, QEL_USER_DIRS (':'-separated) or QEL_PROJECT_DIR.
A level without a usable directory, or whose folder is a higher level's, has no folder and
cannot be written: 'qeldef folders' says why.

Exit status: 0 success; 1 the command failed (unknown definition or item, unreadable document,
nothing could be saved, ...); 2 bad arguments or an illegal definition id; 3 the level document
is being edited elsewhere, try again.)";

// Definition ids name files: the ones that cannot are refused as bad arguments.
const CLI::Validator kDefinitionId(
    [](const std::string& sId) {
        return definition::Admin::boIdLegal(sId)
                   ? std::string()
                   : "'" + sId +
                         "' is not a legal definition id: it must be a plain file name, not "
                         "empty, '.' or '..', without '/', '\\' or NUL";
    },
    "", "definition id");

const CLI::Validator kItemId(
    [](const std::string& sId) {
        return sId.empty() ? std::string("an item id must not be empty") : std::string();
    },
    "", "item id");

void vDefinitionAdd(CLI::App& command, Request& request) {
    command.add_option("DEF", request.sDefinition, "Definition id")
        ->required()
        ->type_name("")
        ->check(kDefinitionId);
}

// The one item a writing command acts on.
void vItemAdd(CLI::App& command, Request& request) {
    command.add_option("ITEM", request.itemIds, "Item id")
        ->required()
        ->expected(1)
        ->type_name("")
        ->check(kItemId);
}

void vLevelAdd(CLI::App& command, Request& request, const std::string& sHelp) {
    command
        .add_option_function<std::string>(
            "--level", [&request](const std::string& sName) { request.level = levelParse(sName); },
            sHelp)
        ->type_name("L")
        ->check(CLI::IsMember({"sys", "user", "project"}));
}

void vWriteLevelAdd(CLI::App& command, Request& request) {
    vLevelAdd(command, request,
              "Level to write: user or project; sys only when meant (it prints a warning)");
    command.get_option("--level")->required();
}

void vTextAdd(CLI::App& command, const std::string& sName, std::optional<std::string>& target,
              const std::string& sHelp) {
    command
        .add_option_function<std::string>(
            sName, [&target](const std::string& sValue) { target = sValue; }, sHelp)
        ->type_name("TEXT");
}

void vJsonAdd(CLI::App& command, Request& request) {
    command.add_flag("--json", request.boJson, "Print one JSON document instead, for scripts");
}

CLI::App* pCommandAdd(CLI::App& app, Request& request, Command command, const std::string& sName,
                      const std::string& sHelp, const std::string& sFooter) {
    CLI::App* pCommand = app.add_subcommand(sName, sHelp);
    pCommand->footer(sFooter);
    pCommand->callback([&request, command] { request.command = command; });
    return pCommand;
}

void vCommandsAdd(CLI::App& app, Request& request) {
    CLI::App* pFolders = pCommandAdd(app, request, Command::iFolders, "folders",
                                     "Print the three level folders in use and whether each exists",
                                     "Example:\n  qeldef --user ~/.config/qel folders");
    vJsonAdd(*pFolders, request);

    CLI::App* pGet = pCommandAdd(
        app, request, Command::iGet, "get", "Print merged items, each with the level it comes from",
        "Each item prints as one line LEVEL<TAB>ID<TAB>NAME<TAB>DESCRIPTION, in the order asked\n"
        "for; LEVEL is the level the item comes from. Unknown items are named on standard error\n"
        "and make the exit status 1.\n\n"
        "Examples:\n  qeldef get colours red teal\n  qeldef get colours red --json");
    vDefinitionAdd(*pGet, request);
    pGet->add_option("ITEM", request.itemIds, "Item ids")
        ->required()
        ->type_name("")
        ->check(kItemId);
    vJsonAdd(*pGet, request);

    CLI::App* pShow = pCommandAdd(
        app, request, Command::iShow, "show", "Print a definition as a tree",
        "Each line shows ID  NAME — DESCRIPTION [LEVEL]: the level the item comes from, the\n"
        "lower levels it overrides at that place, and \"overridden by L\" where a higher level\n"
        "holds the same id elsewhere. Colour marks the level when standard output is a terminal\n"
        "and NO_COLOR is not set.\n\n"
        "Examples:\n  qeldef show colours\n  qeldef show colours --level user\n"
        "  qeldef show colours --json");
    vDefinitionAdd(*pShow, request);
    vLevelAdd(*pShow, request, "Show this level's tree alone: sys, user or project");
    vJsonAdd(*pShow, request);

    CLI::App* pLevels =
        pCommandAdd(app, request, Command::iLevels, "levels",
                    "Print each level's document: path, state, last-write time, item count",
                    "Examples:\n  qeldef levels colours\n  qeldef levels colours --json");
    vDefinitionAdd(*pLevels, request);
    vJsonAdd(*pLevels, request);

    CLI::App* pCreate = pCommandAdd(
        app, request, Command::iCreate, "create",
        "Create a definition, or its document at one more level",
        "Fails when the level already has a document of the definition. A field not given\n"
        "takes the value the definition has at another level, else stays empty.\n\n"
        "Example:\n  qeldef create fruit --level project --name Obst --description \"Früchte\"");
    vDefinitionAdd(*pCreate, request);
    vWriteLevelAdd(*pCreate, request);
    vTextAdd(*pCreate, "--name", request.sName, "Display name of the definition");
    vTextAdd(*pCreate, "--description", request.sDescription, "Description of the definition");

    CLI::App* pImport = pCommandAdd(
        app, request, Command::iImport, "import",
        "Store a definition document as the document of one level",
        "The definition id is the one the document's root carries. A level that already has a\n"
        "document of that definition keeps it unless --replace is given.\n\n"
        "Example:\n  qeldef import colours.xml --level user --replace");
    pImport->add_option("FILE", request.file, "A definition document")->required()->type_name("");
    vWriteLevelAdd(*pImport, request);
    pImport->add_flag("--replace", request.boReplace, "Overwrite the level's document");

    CLI::App* pSet = pCommandAdd(
        app, request, Command::iSet, "set", "Add or change an item at one level",
        "The parent must be the definition itself (the default) or an item of the same level's\n"
        "document. An item that the level already holds stays where it is: give its parent\n"
        "to change it. A field not given keeps the value the item has at that level, else at\n"
        "the closest level below, else stays empty.\n\n"
        "Examples:\n  qeldef set colours orange --parent warm --name Orangerot --level project\n"
        "  qeldef set colours grey --name Grau --description \"Neutral\" --level user");
    vDefinitionAdd(*pSet, request);
    vItemAdd(*pSet, request);
    vTextAdd(*pSet, "--parent", request.sParent, "Parent item id (default: the definition)");
    vTextAdd(*pSet, "--name", request.sName, "Display name");
    vTextAdd(*pSet, "--description", request.sDescription, "Description");
    vWriteLevelAdd(*pSet, request);

    CLI::App* pRemove = pCommandAdd(
        app, request, Command::iRemove, "remove",
        "Remove an item, with the items below it, at one level",
        "Lower levels keep their own copy of the item, which shows again afterwards.\n\n"
        "Example:\n  qeldef remove colours red --level user");
    vDefinitionAdd(*pRemove, request);
    vItemAdd(*pRemove, request);
    vWriteLevelAdd(*pRemove, request);

    CLI::App* pWatch = pCommandAdd(
        app, request, Command::iWatch, "watch",
        "Print each item that changes in the merged view, as saves happen, until interrupted",
        "Each change prints as one line DEF<TAB>CHANGE<TAB>LEVEL<TAB>ID<TAB>OLD NAME<TAB>OLD\n"
        "DESCRIPTION<TAB>NEW NAME<TAB>NEW DESCRIPTION, CHANGE being added, changed or removed\n"
        "and LEVEL the level the item comes from (came from, when removed); tabs, line breaks\n"
        "and backslashes in the texts print as \\t, \\n, \\r and \\\\. --json prints one JSON\n"
        "object per line instead. Saves by any writer count. SIGINT or SIGTERM ends it with\n"
        "status 0. Folders without change events (network shares) are compared every\n"
        "QEL_WATCH_POLL_MS milliseconds (default 1000).\n\n"
        "Examples:\n  qeldef watch colours units\n  qeldef watch colours --json");
    pWatch->add_option("DEF", request.definitions, "Definition ids")
        ->required()
        ->type_name("")
        ->check(kDefinitionId);
    pWatch->add_flag("--json", request.boJson, "Print one JSON object per change, for scripts");
}

// A level directory given on the command line, made absolute against the current directory.
// Throws a validation error, which ends the run as a usage error, for a directory that is empty
// or cannot be made absolute (the current directory is gone, for one).
std::filesystem::path directoryParse(const std::string& sOption, const std::string& sDirectory) {
    if (sDirectory.empty()) {
        throw CLI::ValidationError(sOption, "the directory must not be empty");
    }
    std::error_code error;
    std::filesystem::path directory = std::filesystem::absolute(sDirectory, error);
    if (error) {
        throw CLI::ValidationError(
            sOption, "cannot make '" + sDirectory + "' an absolute path: " + error.message());
    }
    return directory;
}

void vDirectoryOptionsAdd(CLI::App& app, Request& request) {
    app.add_option_function<std::string>(
           "--system",
           [&request](const std::string& s) { request.system = directoryParse("--system", s); },
           "System level directory, overrides QEL_SYSTEM_DIR")
        ->type_name("DIR");
    app.add_option_function<std::vector<std::string>>(
           "--user",
           [&request](const std::vector<std::string>& candidates) {
               for (const std::string& sCandidate : candidates) {
                   request.userCandidates.push_back(directoryParse("--user", sCandidate));
               }
           },
           "User level candidate directory, repeatable, overrides QEL_USER_DIRS")
        ->type_name("DIR")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    app.add_option_function<std::string>(
           "--project",
           [&request](const std::string& s) { request.project = directoryParse("--project", s); },
           "Project level directory, overrides QEL_PROJECT_DIR")
        ->type_name("DIR");
}

// The usage line of the command that the failed command line was for.
std::string sUsageGet(const CLI::App& app) {
    const CLI::Formatter formatter;
    const std::vector<const CLI::App*> commands = app.get_subcommands({});
    for (const CLI::App* pCommand : commands) {
        if (pCommand->parsed()) {
            return formatter.make_usage(pCommand, "qeldef " + pCommand->get_name()) +
                   "Run 'qeldef " + pCommand->get_name() + " --help' for more.\n";
        }
    }
    return formatter.make_usage(&app, "qeldef") + "Run 'qeldef --help' for more.\n";
}

}  // namespace

bool boArgumentsParse(int argc, const char* const* argv, Request& request, int& iExitStatus) {
    CLI::App app(
        "Query and edit definitions: catalogues of items kept at the system, user and project\n"
        "levels. Readers see the levels merged: per item id, the highest level wins.",
        "qeldef");
    // Options of the whole tool may also follow the command.
    app.fallthrough();
    app.require_subcommand(1);
    vDirectoryOptionsAdd(app, request);
    vCommandsAdd(app, request);
    app.footer(kszFooter);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            iExitStatus = app.exit(error);
            return false;
        }
        std::cerr << "error: " << error.what() << '\n' << sUsageGet(app);
        iExitStatus = iExitUsage;
        return false;
    }
    return true;
}

}  // namespace qel::qeldef
