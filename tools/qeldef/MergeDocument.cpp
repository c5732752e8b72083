#include "tools/qeldef/MergeDocument.h"

#include <map>
#include <sstream>

#include "Interfaces/XmlDocument.h"
#include "tools/qeldef/Merge.h"
#include "tools/qeldef/Text.h"

namespace qel::qeldef {
namespace {

// The document text the library's writer makes of `table`; none when it refuses the tree (deeper
// or larger than a document may be).
std::optional<std::string> documentText(const ItemTable& table) {
    definition::Node tree = treeOf(table);
    std::ostringstream text;
    if (!definition::XmlDocument(tree).boWrite(text)) {
        return std::nullopt;
    }
    return std::move(text).str();
}

// The line of each item's element in the writer's layout: the declaration, the root's start
// tag, then every item's start tag in pre-order, each item with children followed by its end
// tag after theirs.
void vItemLinesNumber(const definition::Node& node, std::size_t& iLine,
                      std::map<std::string, std::size_t, std::less<>>& lines) {
    for (const auto& [sId, child] : node.childrenGet()) {
        lines[sId] = ++iLine;
        vItemLinesNumber(child, iLine, lines);
        if (child.boHasChildren()) {
            ++iLine;
        }
    }
}

std::map<std::string, std::size_t, std::less<>> itemLines(const ItemTable& table) {
    std::map<std::string, std::size_t, std::less<>> lines;
    std::size_t iLine = 2;
    vItemLinesNumber(treeOf(table), iLine, lines);
    return lines;
}

// Where each conflict shows: at its item's element on our side, else on theirs (under the id that
// side gives it), and at the root's start tag for the definition's own fields; again at the
// elements of the items it decides with it, on each side that has them.
std::vector<LineReason> reasonsPlace(const MergeOutcome& outcome) {
    const auto oursLines = itemLines(outcome.ours);
    const auto theirsLines = itemLines(outcome.theirs);
    std::vector<LineReason> reasons;
    for (const MergeConflict& conflict : outcome.conflicts) {
        LineReason reason{true, 2, conflict.sReason};
        if (conflict.item) {
            reason.sReason = "'" + sFieldText(*conflict.item, false) + "': " + conflict.sReason;
            if (const auto it = oursLines.find(conflict.sOursId); it != oursLines.end()) {
                reason.iLine = it->second;
            } else if (const auto itTheirs = theirsLines.find(conflict.sTheirsId);
                       itTheirs != theirsLines.end()) {
                reason.boOurs = false;
                reason.iLine = itTheirs->second;
            }
        }
        for (const std::string& sAlso : conflict.alsoIds) {
            for (const bool boOurs : {true, false}) {
                const auto& lines = boOurs ? oursLines : theirsLines;
                if (const auto it = lines.find(sAlso); it != lines.end()) {
                    reasons.push_back({boOurs, it->second, reason.sReason});
                }
            }
        }
        reasons.push_back(std::move(reason));
    }
    return reasons;
}

}  // namespace

MergedDocument mergedDocumentGet(const ItemTable& base, const ItemTable& ours,
                                 const ItemTable& theirs) {
    const MergeOutcome outcome = mergeOutcomeGet(base, ours, theirs);
    MergedDocument merged;
    merged.boClean = outcome.conflicts.empty();
    if (merged.boClean) {
        merged.text = documentText(outcome.result);
        return merged;
    }
    const std::optional<std::string> oursText = documentText(outcome.ours);
    const std::optional<std::string> theirsText = documentText(outcome.theirs);
    if (oursText && theirsText) {
        merged.text = markedTextGet(*oursText, *theirsText, reasonsPlace(outcome)).sText;
        merged.marks = conflictMarksFind(*merged.text);
    }
    return merged;
}

}  // namespace qel::qeldef
