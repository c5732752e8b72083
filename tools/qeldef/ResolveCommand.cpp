/*
 * Takes one side of the conflicts that a merge left in a file and replaces the file with the
 * result. The new text is worked out in memory by `resolutionGet`, and each check on it throws
 * before the write, so a refused request leaves the file untouched. If conflicts remain after the
 * write the command still throws, so that its status tells a finished file from a partly resolved
 * one.
 */
#include "tools/qeldef/ResolveCommand.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/DefinitionDocument.h"
#include "tools/qeldef/ConflictResolve.h"
#include "tools/qeldef/Failure.h"
#include "tools/qeldef/Snapshots.h"
#include "tools/qeldef/Text.h"

namespace qel::qeldef {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string sSideName(Side side) {
    return side == Side::iOurs ? "ours" : "theirs";
}

std::string sFileRead(const definition::Admin& admin, const fs::path& file) {
    std::string sText;
    utilities::FileVersion version;
    // The size limit is the document reader's own. Whether the file exists is asked only after the
    // read has failed, to choose the wording of the message.
    if (admin.fileSystemGet().read(file, definition::XmlDocument::kiSizeMax, sText, version) !=
        utilities::FileSystem::Read::iDone) {
        throw Failure(
            kiExitFailure, ksCodeNotDocument,
            "cannot read " + file.string() +
                (boExists(file) ? ": not a regular file of at most 256 MiB" : ": no such file"));
    }
    return sText;
}

json marksJson(const std::vector<ConflictMark>& marks) {
    // Starts as an array and not as a default value, so that no marks give [] in the output and
    // not null.
    json list = json::array();
    for (const ConflictMark& mark : marks) {
        list.push_back({{"line", mark.iLine}, {"reasons", mark.sReasons}});
    }
    return list;
}

}  // namespace

int iResolveRun(definition::Admin& admin, const Request& request) {
    const fs::path& file = request.file;
    // The two flags are equal when neither or both are given, so one test refuses both cases.
    if (request.boOurs == request.boTheirs) {
        throw Failure(kiExitUsage, ksCodeUsage, "resolve takes one of --ours and --theirs");
    }
    const Side side = request.boTheirs ? Side::iTheirs : Side::iOurs;
    const Resolution resolution = resolutionGet(sFileRead(admin, file), side, request.itemIds);
    // Checked first: without its closing marker the extent of a place is not known, and no side
    // can be cut out of it.
    if (resolution.unclosed) {
        throw Failure(kiExitFailure, ksCodeNotDocument,
                      file.string() + ":" + std::to_string(*resolution.unclosed) +
                          ": a conflict marker whose place never closes; nothing was resolved");
    }
    // One unknown id refuses the whole request, even if other ids named with it do have a
    // conflict.
    if (!resolution.unknown.empty()) {
        std::string sIds;
        for (const std::string& sId : resolution.unknown) {
            sIds += (sIds.empty() ? "'" : ", '") + sFieldText(sId, false) + "'";
        }
        // git's own line merge names no items: only a side for every place resolves it.
        const bool boLineMerged = std::all_of(
            resolution.left.begin(), resolution.left.end(),
            [](const ConflictMark& mark) { return mark.sReasons == ksLineMergeReason; });
        throw Failure(kiExitFailure, ksCodeUnknownItem,
                      file.string() + " has no conflict of " + sIds + "; nothing was resolved " +
                          (boLineMerged ? "(git merged it line by line, and its markers name no "
                                          "items: take one side of every place with 'qeldef "
                                          "resolve " +
                                              file.string() + " --ours' or --theirs)"
                                        : "(see 'qeldef check " + file.string() + "')"));
    }
    // Without this check a file that holds no markers would be written again unchanged and
    // reported as resolved.
    if (resolution.resolved.empty()) {
        throw Failure(kiExitFailure, ksCodeUnknownItem,
                      file.string() + " holds no conflict markers; nothing to resolve");
    }
    // Once no conflict is left the document must be whole: the driver's places hold whole items
    // on each side, but a line merge's may not.
    if (resolution.left.empty()) {
        // The tree serves only this trial reading and is dropped after it. The stream gets a copy
        // of the text, since the text itself is still to be written. While conflicts are left this
        // is skipped, as the remaining markers alone would make the reader refuse the document.
        definition::Node tree;
        definition::DocumentStream stream{std::string(resolution.sText)};
        definition::XmlDocument document(tree);
        if (!document.boRead(stream)) {
            throw Failure(kiExitFailure, ksCodeNotDocument,
                          "taking " + sSideName(side) + " would leave " +
                              sFaultAt(file, document.faultGet()) +
                              "; nothing was written: resolve it by hand");
        }
    }
    // The steps run in this order and stop at the first that fails: `boReplace` is reached only
    // after the stream has taken the whole text, so a half-written one never takes the file's
    // place.
    std::unique_ptr<utilities::AtomicWrite> pWrite = admin.fileSystemGet().writeBegin(file);
    if (pWrite == nullptr || !(pWrite->stream() << resolution.sText) || !pWrite->boReplace()) {
        throw Failure(kiExitFailure, ksCodeSave,
                      "cannot write " + file.string() + "; it is left as it was");
    }
    // Reported before the check for conflicts left, so that a partly resolved file still shows
    // what was taken.
    if (request.format.boJson) {
        vJsonWrite(std::cout, {{"file", file.string()},
                               {"side", sSideName(side)},
                               {"resolved", marksJson(resolution.resolved)},
                               {"left", marksJson(resolution.left)}});
    } else {
        for (const ConflictMark& mark : resolution.resolved) {
            std::cout << sFieldText(file.string() + ":" + std::to_string(mark.iLine),
                                    request.format.boTerminal)
                      << ": took " << sSideName(side) << ": "
                      << sFieldText(mark.sReasons, request.format.boTerminal) << '\n';
        }
    }
    // The chosen sides are already saved at this point; the failure undoes nothing. One conflict
    // gives "1 conflict is left", two give "2 conflicts are left".
    if (!resolution.left.empty()) {
        throw Failure(kiExitFailure, ksCodeConflictsLeft,
                      std::to_string(resolution.left.size()) +
                          (resolution.left.size() == 1 ? " conflict is" : " conflicts are") +
                          " left in " + file.string() + " (see 'qeldef check " + file.string() +
                          "')");
    }
    // The hint goes to standard error, which keeps JSON on the standard output whole.
    vNoteWrite(
        std::cerr,
        file.string() + " holds no conflict now: 'git add " + file.string() + "' marks it resolved",
        request.format);
    return kiExitSuccess;
}

}  // namespace qel::qeldef
