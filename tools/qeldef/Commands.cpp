#include "tools/qeldef/Commands.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "Interfaces/Assert.h"
#include "Interfaces/Directories.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/DiffCommand.h"
#include "tools/qeldef/ExportCommand.h"
#include "tools/qeldef/Failure.h"
#include "tools/qeldef/GitSetup.h"
#include "tools/qeldef/LockCommand.h"
#include "tools/qeldef/MergeCommand.h"
#include "tools/qeldef/Platform.h"
#include "tools/qeldef/ReadCommands.h"
#include "tools/qeldef/ResolveCommand.h"
#include "tools/qeldef/Text.h"
#include "tools/qeldef/UiCommand.h"
#include "tools/qeldef/Watch.h"
#include "tools/qeldef/WriteCommands.h"

namespace qel::qeldef {
namespace {

using CommandFunction = int (*)(definition::Admin&, const Request&);

// What runs each command; a new command adds its line here and its options in CommandOptions.
constexpr std::array<std::pair<Command, CommandFunction>, 21> kCommandFunctions{{
    {Command::iFolders, iFoldersRun},
    {Command::iList, iListRun},
    {Command::iGet, iGetRun},
    {Command::iShow, iShowRun},
    {Command::iLevels, iLevelsRun},
    {Command::iCheck, iCheckRun},
    {Command::iCreate, iCreateRun},
    {Command::iImport, iImportRun},
    {Command::iSet, iSetRun},
    {Command::iRemove, iRemoveRun},
    {Command::iMove, iMoveRun},
    {Command::iRename, iRenameRun},
    {Command::iWatch, iWatchRun},
    {Command::iExport, iExportRun},
    {Command::iMerge, iMergeRun},
    {Command::iDiff, iDiffRun},
    {Command::iGitSetup, iGitSetupRun},
    {Command::iLock, iLockRun},
    {Command::iResolve, iResolveRun},
    {Command::iTextconv, iTextconvRun},
    {Command::iUi, iUiRun},
}};

int iDispatch(definition::Admin& admin, const Request& request) {
    for (const auto& [command, function] : kCommandFunctions) {
        if (command == request.command) {
            return function(admin, request);
        }
    }
    throw Failure(kiExitFailure, ksCodeInternal, "the command has no function");
}

// What the library reports whenever the system level is written. A write that --level sys asks
// for is what the person meant: the tool says so in its own words instead (sNoteOfSystem).
constexpr std::array<std::string_view, 2> kSystemReports{
    "Not allowed to edit on sys", "You are not supposed to do changes at sys level."};

bool boWritesSystem(const Request& request) {
    constexpr std::array<Command, 6> kWrites{Command::iCreate, Command::iImport, Command::iSet,
                                             Command::iRemove, Command::iMove,   Command::iRename};
    return request.level == cache::iSys &&
           std::find(kWrites.begin(), kWrites.end(), request.command) != kWrites.end();
}

// Prints each report of the assertion layer once, as a warning; the reports of a write at the
// system level that the command line asked for are left out.
void vWarningsInstall(const Format& format, bool boSystemAsked) {
    auto pPrinted = std::make_shared<std::set<std::string, std::less<>>>();
    assert::Assert::handlerExchange(
        [pPrinted, format, boSystemAsked](const assert::AssertInfo& info) {
            if (boSystemAsked && std::find(kSystemReports.begin(), kSystemReports.end(),
                                           info.message()) != kSystemReports.end()) {
                return;
            }
            if (!pPrinted->insert(std::string(info.message())).second) {
                return;
            }
            if (format.boJson) {
                std::cerr << nlohmann::json({{"warning", info.message()}}).dump() << '\n';
            } else {
                const std::string sLine = "warning: " + std::string(info.message());
                std::cerr << (format.boErrorTerminal ? sTerminalText(sLine) : sLine) << '\n';
            }
        });
}

bool boVariableSet(const char* szName) {
    const char* szValue = std::getenv(szName);
    return szValue != nullptr && *szValue != '\0';
}

// The output format with what the terminals decide: escaping and colour.
Format formatFor(const Request& request) {
    Format format = request.format;
    format.boTerminal = platform::boTerminal(platform::Stream::iOutput);
    format.boErrorTerminal = platform::boTerminal(platform::Stream::iError);
    const char* szTerm = std::getenv("TERM");
    const bool boAuto = platform::boColoursShown(platform::Stream::iOutput) &&
                        !boVariableSet("NO_COLOR") &&
                        (szTerm == nullptr || std::string_view(szTerm) != "dumb");
    format.boColour =
        !format.boJson && !format.boNul &&
        (request.colour == Colour::iAlways || (request.colour == Colour::iAuto && boAuto));
    return format;
}

// The level directories of the run. They stay installed while the process-wide administrator
// lives, which is until the process ends: it laid its folders out from them.
std::optional<DirectoriesFixed> runDirectories;

}  // namespace

int iCommandRun(const Request& original) {
    Request request = original;
    request.format = formatFor(original);
    Format errors = request.format;
    errors.boTerminal = request.format.boErrorTerminal;
    const DirectoriesInterface& defaults = Directories::getInstance();
    runDirectories.emplace(
        request.system.value_or(defaults.systemDirectory()),
        request.userCandidates.empty() ? defaults.userDirectories() : request.userCandidates,
        request.project.value_or(defaults.projectDirectory()));
    Directories::vInstanceSet(&*runDirectories);
    vWarningsInstall(request.format, boWritesSystem(request));
    try {
        const definition::AdminHandle admin = definition::instanceGet();
        // A writer that may wait for a level waits as long for a publication under way.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(request.dWaitSeconds));
        admin->vPublicationWaitSet(std::max(wait, definition::Admin::kPublicationWaitDefault));
        const int iStatus = iDispatch(*admin, request);
        if (iStatus == kiExitSuccess && boWritesSystem(request)) {
            vNoteWrite(std::cerr,
                       "the system level was written, as --level asks: it holds what the "
                       "installation brings, which an update may replace; --level user or "
                       "project keep edits apart from it",
                       errors);
        }
        return iStatus;
    } catch (const Failure& failure) {
        vErrorWrite(std::cerr, failure.sCodeGet(), failure.what(), errors, failure.holderGet());
        return failure.iStatusGet();
    } catch (const std::exception& error) {
        vErrorWrite(std::cerr, ksCodeInternal, error.what(), errors);
    }
    return kiExitFailure;
}

}  // namespace qel::qeldef
