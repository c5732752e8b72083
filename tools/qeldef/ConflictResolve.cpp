#include "tools/qeldef/ConflictResolve.h"

#include <algorithm>

#include "tools/qeldef/Text.h"

namespace qel::qeldef {
namespace {

// The new ids that a conflict of renames names after its item: "renamed to 'NEW' on ours side
// and to 'NEW' on theirs side", "removed on theirs side, and renamed to 'NEW' on ours".
void vRenamedIdsAdd(std::string_view sWhat, std::vector<std::string>& ids) {
    for (const std::string_view sBefore : {"renamed to '", " and to '"}) {
        const std::size_t iStart = sWhat.find(sBefore);
        if (iStart == std::string_view::npos) {
            continue;
        }
        const std::string_view sRest = sWhat.substr(iStart + sBefore.size());
        if (const std::size_t iEnd = sRest.find("' on "); iEnd != std::string_view::npos) {
            ids.emplace_back(sRest.substr(0, iEnd));
        }
    }
}

// The ids that a marker's reasons name: each reason "'ID': ..." as the merge driver writes it,
// and the new ids of a conflict of renames.
std::vector<std::string> namedIds(std::string_view sReasons) {
    std::vector<std::string> ids;
    std::size_t iAt = 0;
    while (iAt < sReasons.size()) {
        const std::size_t iEnd = std::min(sReasons.find("; '", iAt), sReasons.size());
        const std::string_view sReason = sReasons.substr(iAt, iEnd - iAt);
        if (sReason.starts_with('\'')) {
            if (const std::size_t iClose = sReason.find("': "); iClose != std::string_view::npos) {
                ids.emplace_back(sReason.substr(1, iClose - 1));
                vRenamedIdsAdd(sReason.substr(iClose + 3), ids);
            }
        }
        iAt = iEnd + 2;
    }
    return ids;
}

enum class Part { iOutside, iOurs, iBase, iTheirs };

}  // namespace

Resolution resolutionGet(std::string_view sText, Side side, const std::vector<std::string>& items) {
    // The ids as markers show them: escaped as every field of the tool's text is.
    std::vector<std::string> wanted;
    wanted.reserve(items.size());
    for (const std::string& sItem : items) {
        wanted.push_back(sFieldText(sItem, false));
    }
    std::vector<bool> found(items.size(), false);
    Resolution resolution;
    Part part = Part::iOutside;
    bool boTaken = false;
    ConflictMark mark;
    // The whole place as it stands, for a place that stays.
    std::string sPlace;
    std::size_t iLine = 0;
    while (!sText.empty()) {
        const std::size_t iEnd = sText.find('\n');
        const std::size_t iLength = iEnd == std::string_view::npos ? sText.size() : iEnd + 1;
        const std::string_view sLine = sText.substr(0, iLength);
        sText.remove_prefix(iLength);
        ++iLine;
        if (part == Part::iOutside) {
            if (!sLine.starts_with("<<<<<<<")) {
                resolution.sText += sLine;
                continue;
            }
            mark = {iLine, conflictMarksFind(sLine).front().sReasons};
            const std::vector<std::string> named = namedIds(mark.sReasons);
            boTaken = items.empty();
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                if (std::find(named.begin(), named.end(), wanted[i]) != named.end()) {
                    found[i] = true;
                    boTaken = true;
                }
            }
            sPlace = sLine;
            part = Part::iOurs;
            continue;
        }
        sPlace += sLine;
        if (sLine.starts_with("|||||||") && part == Part::iOurs) {
            part = Part::iBase;
        } else if (sLine.starts_with("=======") && part != Part::iTheirs) {
            part = Part::iTheirs;
        } else if (sLine.starts_with(">>>>>>>") && part == Part::iTheirs) {
            part = Part::iOutside;
            if (!boTaken) {
                resolution.sText += sPlace;
            }
            (boTaken ? resolution.resolved : resolution.left).push_back(mark);
        } else if (boTaken && (side == Side::iOurs ? part == Part::iOurs : part == Part::iTheirs)) {
            resolution.sText += sLine;
        }
    }
    if (part != Part::iOutside) {
        resolution.unclosed = mark.iLine;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!found[i]) {
            resolution.unknown.push_back(items[i]);
        }
    }
    return resolution;
}

}  // namespace qel::qeldef
