#include "tools/qeldef/MergeCommand.h"

#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Interfaces/XmlDocument.h"
#include "tools/qeldef/ConflictText.h"
#include "tools/qeldef/Failure.h"
#include "tools/qeldef/Merge.h"
#include "tools/qeldef/TableRead.h"
#include "tools/qeldef/Text.h"

namespace qel::qeldef {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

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

// Where each conflict shows: at its item's element on our side, else on theirs, and at the
// root's start tag for the definition's own fields.
std::vector<LineReason> reasonsPlace(const MergeOutcome& outcome) {
    const auto oursLines = itemLines(outcome.ours);
    const auto theirsLines = itemLines(outcome.theirs);
    std::vector<LineReason> reasons;
    for (const MergeConflict& conflict : outcome.conflicts) {
        LineReason reason{true, 2, conflict.sReason};
        if (conflict.item) {
            reason.sReason = "'" + sFieldText(*conflict.item, false) + "': " + conflict.sReason;
            if (const auto it = oursLines.find(*conflict.item); it != oursLines.end()) {
                reason.iLine = it->second;
            } else if (const auto itTheirs = theirsLines.find(*conflict.item);
                       itTheirs != theirsLines.end()) {
                reason.boOurs = false;
                reason.iLine = itTheirs->second;
            }
        }
        reasons.push_back(std::move(reason));
    }
    return reasons;
}

// Nothing is written: git keeps our version in the file and counts the path as conflicting, so
// that it is merged by hand (or with git merge-file).
[[noreturn]] void vNotMerged(const std::string& sWhy) {
    throw Failure(iExitNotMerged, ksCodeNotMerged,
                  sWhy +
                      "; not merged by item: our version is left as it was, for git's line "
                      "merge or a merge by hand");
}

}  // namespace

int iMerge(definition::Admin& admin, const Request& request) {
    const fs::path& base = request.files.at(0);
    const fs::path& ours = request.files.at(1);
    const fs::path& theirs = request.files.at(2);
    const std::string sShown = request.files.size() > 3 ? request.files[3].string() : ours.string();
    std::vector<TableRead> reads;
    for (const fs::path* pPath : {&base, &ours, &theirs}) {
        reads.push_back(tableRead(admin.fileSystemGet(), *pPath, pPath == &base));
        if (!reads.back().table) {
            vNotMerged(sShown + ": cannot merge: " + reads.back().sWhy);
        }
    }
    const MergeOutcome outcome = mergeOutcomeGet(*reads[0].table, *reads[1].table, *reads[2].table);

    std::string sText;
    std::vector<ConflictMark> marks;
    if (outcome.conflicts.empty()) {
        std::optional<std::string> text = documentText(outcome.result);
        if (!text) {
            vNotMerged(sShown +
                       ": the merged tree would be deeper or larger than a document may be");
        }
        sText = std::move(*text);
    } else {
        const std::optional<std::string> oursText = documentText(outcome.ours);
        const std::optional<std::string> theirsText = documentText(outcome.theirs);
        if (!oursText || !theirsText) {
            vNotMerged(sShown +
                       ": the merged tree would be deeper or larger than a document may be");
        }
        sText = markedTextGet(*oursText, *theirsText, reasonsPlace(outcome)).sText;
        marks = conflictMarksFind(sText);
    }

    std::unique_ptr<utilities::AtomicWrite> pWrite = admin.fileSystemGet().writeBegin(ours);
    if (pWrite == nullptr || !(pWrite->stream() << sText) || !pWrite->boReplace()) {
        throw Failure(iExitFailure, ksCodeSave,
                      "cannot write the merge to " + ours.string() + "; it is left as it was");
    }

    if (request.format.boJson) {
        json list = json::array();
        for (const ConflictMark& mark : marks) {
            list.push_back({{"line", mark.iLine}, {"reasons", mark.sReasons}});
        }
        vJsonWrite(std::cout, {{"file", sShown}, {"conflicts", std::move(list)}});
    } else {
        for (const ConflictMark& mark : marks) {
            const std::string sLine =
                sShown + ":" + std::to_string(mark.iLine) + ": conflict: " + mark.sReasons;
            std::cerr << (request.format.boErrorTerminal ? sTerminalText(sLine) : sLine) << '\n';
        }
    }
    return marks.empty() && outcome.conflicts.empty() ? iExitSuccess : iExitFailure;
}

}  // namespace qel::qeldef
