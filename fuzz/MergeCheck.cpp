#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "fuzz/Checks.h"
#include "tools/qeldef/ItemTable.h"
#include "tools/qeldef/MergeDocument.h"

namespace qel::fuzz {
namespace {

using definition::Node;

std::optional<Node> treeRead(std::string sText) {
    Node tree;
    definition::DocumentStream stream(std::move(sText));
    if (!definition::XmlDocument(tree).boRead(stream)) {
        return std::nullopt;
    }
    return tree;
}

std::string sWritten(const Node& tree) {
    std::ostringstream text;
    // A refused tree writes nothing, and the empty text then differs from every document.
    static_cast<void>(definition::XmlDocument(const_cast<Node&>(tree)).boWrite(text));
    return std::move(text).str();
}

// Each place of conflict decided for one side: its lines kept, the other side's and the markers
// dropped.
std::string sResolved(const std::string& sText, bool boOurs) {
    std::istringstream lines(sText);
    std::string sLine;
    std::string sResult;
    // 0 is outside a conflict, 1 in our lines, 2 in theirs. With `boOurs` true, the lines a,
    // <<<<<<<, b, =======, c, >>>>>>> give a and b.
    int iState = 0;
    while (std::getline(lines, sLine)) {
        if (sLine.starts_with("<<<<<<<")) {
            iState = 1;
        } else if (iState == 1 && sLine.starts_with("=======")) {
            // Only a separator met in state 1 counts; outside a conflict such a line is kept as
            // content.
            iState = 2;
        } else if (iState == 2 && sLine.starts_with(">>>>>>>")) {
            iState = 0;
        } else if (iState == 0 || (iState == 1) == boOurs) {
            // A last line that had no newline gains one here.
            sResult += sLine + '\n';
        }
    }
    return sResult;
}

}  // namespace

std::string sMergeCheck(Bytes input) {
    // Three documents, base, ours and theirs, apart at NUL bytes (which no document holds).
    std::vector<std::string> parts(1);
    for (const std::uint8_t byte : input) {
        if (byte == 0 && parts.size() < 3) {
            parts.emplace_back();
        } else {
            parts.back() += static_cast<char>(byte);
        }
    }
    parts.resize(3);
    std::vector<qeldef::ItemTable> tables;
    for (const std::string& sPart : parts) {
        const std::optional<Node> tree = treeRead(sPart);
        std::string sTwin;
        std::optional<qeldef::ItemTable> table =
            tree ? qeldef::tableOf(*tree, sTwin) : std::nullopt;
        if (!table) {
            return "";
        }
        tables.push_back(std::move(*table));
    }
    const qeldef::MergedDocument merged =
        qeldef::mergedDocumentGet(tables[0], tables[1], tables[2]);
    if (!merged.text) {
        return "";
    }
    if (merged.boClean) {
        if (!merged.marks.empty()) {
            return "a clean merge with conflict markers";
        }
        if (!treeRead(*merged.text)) {
            return "a clean merge that does not read back";
        }
    } else {
        if (merged.marks.empty()) {
            return "conflicts without markers";
        }
        for (const bool boOurs : {true, false}) {
            if (!treeRead(sResolved(*merged.text, boOurs))) {
                return boOurs ? "our side of the conflicts is not a document"
                              : "their side of the conflicts is not a document";
            }
        }
    }
    // The sides swapped merge alike: the same clean merge, or conflicts again.
    const qeldef::MergedDocument swapped =
        qeldef::mergedDocumentGet(tables[0], tables[2], tables[1]);
    if (swapped.text && merged.boClean != swapped.boClean) {
        return "swapping the sides changes whether they conflict";
    }
    if (swapped.text && merged.boClean && *swapped.text != *merged.text) {
        return "swapping the sides changes the merge";
    }
    // A side merged with an unchanged other side is that side.
    const std::optional<Node> ours = treeRead(parts[1]);
    const qeldef::MergedDocument alone = qeldef::mergedDocumentGet(tables[0], tables[1], tables[0]);
    if (alone.text && (!alone.boClean || *alone.text != sWritten(*ours))) {
        return "merging a side with an unchanged base does not give that side";
    }
    // The same change on both sides is that change.
    const qeldef::MergedDocument same = qeldef::mergedDocumentGet(tables[0], tables[1], tables[1]);
    if (same.text && (!same.boClean || *same.text != sWritten(*ours))) {
        return "merging a side with itself does not give that side";
    }
    return "";
}

}  // namespace qel::fuzz
