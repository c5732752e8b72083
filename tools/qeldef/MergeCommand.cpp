/*
 * Merges three versions of a document by item and replaces the second file with the result, then
 * reports each place of conflict by its line. Whatever rules out a merge by item is found before
 * the write begins, so that such a refusal leaves the file untouched. A merge with conflicts is
 * still written, markers included, and differs from a complete one in its exit status.
 */
#include "tools/qeldef/MergeCommand.h"

#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "tools/qeldef/ConflictText.h"
#include "tools/qeldef/Failure.h"
#include "tools/qeldef/MergeDocument.h"
#include "tools/qeldef/TableRead.h"
#include "tools/qeldef/Text.h"

namespace qel::qeldef {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Nothing is written: git keeps our version in the file and counts the path as conflicting, so
// that it is merged by hand (or with git merge-file).
[[noreturn]] void vNotMerged(const std::string& sWhy) {
    throw Failure(kiExitNotMerged, ksCodeNotMerged,
                  sWhy +
                      "; not merged by item: our version is left as it was, for git's line "
                      "merge or a merge by hand");
}

}  // namespace

int iMergeRun(definition::Admin& admin, const Request& request) {
    const fs::path& base = request.files.at(0);
    const fs::path& ours = request.files.at(1);
    const fs::path& theirs = request.files.at(2);
    // The fourth path only names the document in messages, since git hands a merge driver
    // temporary files; reading and writing use the first three.
    const std::string sShown = request.files.size() > 3 ? request.files[3].string() : ours.string();
    std::vector<TableRead> reads;
    // The order matters: the merge below takes the tables by index, 0 for the base, 1 for ours, 2
    // for theirs.
    for (const fs::path* pPath : {&base, &ours, &theirs}) {
        reads.push_back(tableRead(admin.fileSystemGet(), *pPath, pPath == &base));
        if (!reads.back().table) {
            vNotMerged(sShown + ": cannot merge: " + reads.back().sWhy);
        }
    }
    const MergedDocument merged =
        mergedDocumentGet(*reads[0].table, *reads[1].table, *reads[2].table);
    if (!merged.text) {
        vNotMerged(sShown + ": the merged tree would be deeper or larger than a document may be");
    }
    const std::string& sText = *merged.text;
    const std::vector<ConflictMark>& marks = merged.marks;

    std::unique_ptr<utilities::AtomicWrite> pWrite = admin.fileSystemGet().writeBegin(ours);
    // Each step runs only if the one before succeeded, so a text that was not fully accepted by
    // the stream never replaces the file.
    if (pWrite == nullptr || !(pWrite->stream() << sText) || !pWrite->boReplace()) {
        throw Failure(kiExitFailure, ksCodeSave,
                      "cannot write the merge to " + ours.string() + "; it is left as it was");
    }

    // Reported only after the replacement, so that the lines are those of the text now in `ours`.
    // A merge without conflicts gives an empty JSON list, and no text at all.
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
    return merged.boClean ? kiExitSuccess : kiExitFailure;
}

}  // namespace qel::qeldef
