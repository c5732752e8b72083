#include "tools/qeldef/Arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "Interfaces/FileSystem.h"
#include "QelVersion.h"
#include "tools/qeldef/CommandOptions.h"
#include "tools/qeldef/Failure.h"
#include "tools/qeldef/HelpConventions.h"
#include "tools/qeldef/Platform.h"
#include "tools/qeldef/Suggestions.h"

namespace qel::qeldef {
namespace {

// A level directory given on the command line, made absolute against the current directory;
// one in Windows' long form ("\\?\D:\work") is absolute as it stands, and taken as it is.
// Throws a validation error, which ends the run as a usage error, for a directory that is empty
// or cannot be made absolute (the current directory is gone, for one).
std::filesystem::path directoryParse(const std::string& sOption, const std::string& sDirectory) {
    if (sDirectory.empty()) {
        throw CLI::ValidationError(sOption, "the directory must not be empty");
    }
    if (platform::boBackslashSeparates() && sDirectory.starts_with("\\\\?\\")) {
        return utilities::pathOf(sDirectory);
    }
    std::error_code error;
    std::filesystem::path directory = std::filesystem::absolute(sDirectory, error);
    if (error) {
        throw CLI::ValidationError(
            sOption, "cannot make '" + sDirectory + "' an absolute path: " + error.message());
    }
    return directory;
}

void vToolOptionsAdd(CLI::App& app, Request& request) {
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
    app.add_option_function<std::string>(
           "--color",
           [&request](const std::string& sWhen) {
               request.colour = sWhen == "always"  ? Colour::iAlways
                                : sWhen == "never" ? Colour::iNever
                                                   : Colour::iAuto;
           },
           "Colour text output: auto (on a terminal, unless NO_COLOR is set or TERM=dumb), "
           "always or never")
        ->type_name("WHEN")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    app.add_flag("--json", request.format.boJson,
                 "Print one JSON document instead, and errors as one JSON object");
    app.set_version_flag("--version", std::string("qeldef ") + qel::kVersion,
                         "Print the version and exit");
}

// The command that the command line names, or the tool itself.
const CLI::App* pCommandParsed(const CLI::App& app) {
    for (const CLI::App* pCommand : app.get_subcommands({})) {
        if (pCommand->parsed()) {
            return pCommand;
        }
    }
    return &app;
}

// The usage line of the command that the failed command line was for.
std::string sUsageGet(const CLI::App& app) {
    const CLI::Formatter formatter;
    const CLI::App* pCommand = pCommandParsed(app);
    const std::string sName =
        pCommand == &app ? std::string("qeldef") : "qeldef " + pCommand->get_name();
    return formatter.make_usage(pCommand, sName) + "Run '" + sName + " --help' for more.\n";
}

// The long options that `command` takes, its own and the tool's: what a typo is compared with.
std::vector<std::string> optionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::App* pScope : {&command, command.get_parent()}) {
        if (pScope == nullptr) {
            continue;
        }
        for (const CLI::Option* pOption : pScope->get_options()) {
            for (const std::string& sLong : pOption->get_lnames()) {
                names.push_back("--" + sLong);
            }
        }
    }
    return names;
}

// The options of `command` itself, by one name each ("--all, --field, --json, -z"), help left
// out, and where the help says the rest.
std::string sOptionsListed(const CLI::App& command, const std::string& sCommand) {
    std::vector<std::string> own;
    for (const CLI::Option* pOption : command.get_options()) {
        if (pOption->get_positional() || pOption == command.get_help_ptr()) {
            continue;
        }
        const std::vector<std::string>& longs = pOption->get_lnames();
        own.push_back(longs.empty() ? "-" + pOption->get_snames().front() : "--" + longs.front());
    }
    std::sort(own.begin(), own.end());
    std::string sListed;
    for (const std::string& sName : own) {
        sListed += (sListed.empty() ? "" : ", ") + sName;
    }
    return (sListed.empty() ? std::string("none") : sListed) + " (see '" + sCommand + " --help')";
}

std::string sDidYouMean(const std::optional<std::string>& nearest) {
    return nearest ? "; did you mean '" + *nearest + "'?" : "";
}

// What the first argument that no command or option took was meant to be.
std::string sUnexpected(const CLI::App& app, const std::string& sArgument) {
    const CLI::App* pCommand = pCommandParsed(app);
    if (pCommand == &app && !sArgument.starts_with("-")) {
        std::vector<std::string> commands;
        for (const CLI::App* pEach : app.get_subcommands({})) {
            commands.push_back(pEach->get_name());
        }
        return "unknown command '" + sArgument + "'" + sDidYouMean(nearestGet(sArgument, commands));
    }
    if (!sArgument.starts_with("-")) {
        return "unexpected argument '" + sArgument + "'";
    }
    const std::string sName = sArgument.substr(0, sArgument.find('='));
    const std::optional<std::string> nearest = nearestGet(sName, optionNames(*pCommand));
    if (nearest) {
        return "unknown option '" + sName + "'" + sDidYouMean(nearest);
    }
    const std::string sCommand =
        pCommand == &app ? std::string("qeldef") : "qeldef " + pCommand->get_name();
    std::string sMessage = "unknown option '" + sName + "' for '" + sCommand +
                           "'; its options: " + sOptionsListed(*pCommand, sCommand);
    if (sArgument.starts_with("--")) {
        return sMessage;
    }
    // A word after a single dash may be an id: everything after "--" counts as one, so it
    // stands between the options and the ids.
    std::string sExample = sCommand;
    if (pCommand != &app) {
        sExample += " [OPTIONS] --";
        for (const CLI::Option* pOption : pCommand->get_options()) {
            if (pOption->get_positional()) {
                sExample +=
                    " " + pOption->get_name() + (pOption->get_expected_max() > 1 ? "..." : "");
            }
        }
    }
    return sMessage + "; ids that start with '-' go after '--': '" + sExample + "'";
}

// The arguments that no command or option took. The parser keeps "--" among them, which only
// ends the options.
std::vector<std::string> extrasGet(const CLI::App& app) {
    std::vector<std::string> extras = app.remaining(true);
    std::erase(extras, "--");
    return extras;
}

// Whether the options before any "--" hold `sOption`.
bool boOptionGiven(int argc, const char* const* argv, std::string_view sOption) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view sArgument = argv[i];
        if (sArgument == "--") {
            break;
        }
        if (sArgument == sOption) {
            return true;
        }
    }
    return false;
}

// The parser's message, in plain words where it has none of its own: "ITEM: At Most 1 required
// but received 2" says that there are more ids than the command takes.
std::string sParseError(const CLI::ParseError& error) {
    std::string sWhat = error.what();
    // "NAME: At Most MAX required but received COUNT"
    const std::size_t iAtMost = sWhat.find(": At Most ");
    const std::size_t iReceived = sWhat.find(" required but received ");
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
        iAtMost != std::string::npos && iReceived != std::string::npos && iReceived > iAtMost) {
        const std::size_t iMax = iAtMost + std::string_view(": At Most ").size();
        return "too many arguments for " + sWhat.substr(0, iAtMost) + ": it takes " +
               sWhat.substr(iMax, iReceived - iMax) + ", " +
               sWhat.substr(iReceived + std::string_view(" required but received ").size()) +
               " were given";
    }
    return sWhat;
}

// What went wrong when an option of the command stands after "--", where every argument is an
// id: none when no argument there names one.
std::optional<std::string> markedOption(const CLI::App& app, int argc, const char* const* argv) {
    int iMark = 1;
    while (iMark < argc && std::string_view(argv[iMark]) != "--") {
        ++iMark;
    }
    const CLI::App* pCommand = pCommandParsed(app);
    const std::vector<std::string> names = optionNames(*pCommand);
    for (int i = iMark + 1; i < argc; ++i) {
        const std::string sArgument = argv[i];
        const std::string sName = sArgument.substr(0, sArgument.find('='));
        if (std::find(names.begin(), names.end(), sName) != names.end()) {
            const std::string sCommand =
                pCommand == &app ? std::string("qeldef") : "qeldef " + pCommand->get_name();
            std::string sMessage = "'" + sName;
            sMessage +=
                "' stands after '--', which ends the options, so it was taken as an id; put the "
                "options before '--': '";
            sMessage += sCommand;
            sMessage += " " + sName + " ... -- ID'";
            return sMessage;
        }
    }
    return std::nullopt;
}

// The level of a writing command (one that takes --wait) that the command line leaves out:
// QEL_LEVEL's, user or project, so that scripts need not repeat it. The system level is written
// only when the command line names it. The usage error when there is none; empty otherwise.
std::string sLevelDefaulted(const CLI::App& app, Request& request) {
    const CLI::App* pCommand = pCommandParsed(app);
    if (request.level || pCommand->get_option_no_throw("--wait") == nullptr) {
        return "";
    }
    const char* szDefault = std::getenv("QEL_LEVEL");
    const std::string sDefault = szDefault == nullptr ? "" : szDefault;
    if (sDefault.empty()) {
        return "--level is required (user, project or system), or set QEL_LEVEL to user or "
               "project";
    }
    const std::optional<Level> level = levelParse(sDefault);
    if (!level || *level == cache::iSys) {
        return "QEL_LEVEL is '" + sDefault +
               "': it takes user or project (the system level is written only when --level "
               "names it)";
    }
    request.level = level;
    return "";
}

void vUsageErrorWrite(const CLI::App& app, const std::string& sMessage, bool boJson) {
    Format format;
    format.boJson = boJson;
    format.boTerminal = platform::boTerminal(platform::Stream::iError);
    vErrorWrite(std::cerr, ksCodeUsage, sMessage, format);
    if (!boJson) {
        std::cerr << sUsageGet(app);
    }
}

}  // namespace

bool boArgumentsParse(int argc, const char* const* argv, Request& request, int& iExitStatus) {
    if (boOptionGiven(argc, argv, "--version") && boOptionGiven(argc, argv, "--json")) {
        vJsonWrite(std::cout, {{"name", "qeldef"}, {"version", qel::kVersion}});
        iExitStatus = kiExitSuccess;
        return false;
    }
    CLI::App app(
        "Query and edit definitions: catalogues of items kept at the system, user and project\n"
        "levels. Readers see the levels merged: per item id, the highest level wins.",
        "qeldef");
    // Options of the whole tool may also follow the command. What no option or command takes
    // is kept, so that the error can name it and suggest what was meant.
    app.fallthrough();
    app.allow_extras();
    vToolOptionsAdd(app, request);
    const HelpConventions conventions = helpConventionsHere();
    vCommandsAdd(app, request, conventions);
    for (CLI::App* pCommand : app.get_subcommands({})) {
        pCommand->allow_extras();
        // Once a command is named, the words after it are its arguments even where they name
        // another command (an item called "merge" or "set"): the others are switched off.
        pCommand->preparse_callback([&app, pCommand](std::size_t) {
            for (CLI::App* pOther : app.get_subcommands({})) {
                if (pOther != pCommand) {
                    pOther->disabled();
                }
            }
        });
    }
    app.footer(sToolFooterOf(conventions));
    // A usage error is printed as JSON too when the command line asks for JSON.
    const bool boJson = boOptionGiven(argc, argv, "--json");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            iExitStatus = app.exit(error);
            return false;
        }
        // An argument that nothing took explains a missing one best: "-x" meant as an id. An
        // option after "--" was taken as an id, which explains too many ids.
        const std::vector<std::string> extras = extrasGet(app);
        const std::optional<std::string> marked = markedOption(app, argc, argv);
        vUsageErrorWrite(app,
                         !extras.empty() ? sUnexpected(app, extras.front())
                         : marked        ? *marked
                                         : sParseError(error),
                         boJson);
        iExitStatus = kiExitUsage;
        return false;
    }
    iExitStatus = kiExitUsage;
    if (const std::vector<std::string> extras = extrasGet(app); !extras.empty()) {
        vUsageErrorWrite(app, sUnexpected(app, extras.front()), boJson);
        return false;
    }
    if (pCommandParsed(app) == &app) {
        vUsageErrorWrite(app, "a command is required", boJson);
        return false;
    }
    if (const std::string sMissing = sLevelDefaulted(app, request); !sMissing.empty()) {
        vUsageErrorWrite(app, sMissing, boJson);
        return false;
    }
    return true;
}

}  // namespace qel::qeldef
