#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "Suite/DefinitionXml/XmlReader.h"
#include "fuzz/Checks.h"

namespace qel::fuzz {
namespace {

using definition::XmlDocument;

bool boBefore(const XmlDocument::Fault& a, const XmlDocument::Fault& b) {
    return a.iLine < b.iLine || (a.iLine == b.iLine && a.iColumn < b.iColumn);
}

// Checks `sInput` as a checker does, against what a read of it gave.
std::string sCollectedCheck(const std::string& sInput, bool boRead, const definition::Node& tree,
                            const XmlDocument::Fault& fault) {
    definition::DocumentStream stream{std::string(sInput)};
    definition::Node checked;
    XmlDocument document(checked);
    std::vector<XmlDocument::Fault> faults;
    if (document.boCheck(stream, faults) != boRead || faults.empty() == !boRead) {
        return "a check answers otherwise than a read";
    }
    if (boRead) {
        return checked == tree ? "" : "a check reads a good document as another tree";
    }
    if (!(checked == definition::Node())) {
        return "a refused check left a tree behind";
    }
    if (std::find(faults.begin(), faults.end(), fault) == faults.end()) {
        return "a check does not list the fault that a read stops at";
    }
    for (std::size_t i = 0; i < faults.size(); ++i) {
        if (faults[i].sReason.empty()) {
            return "a check lists a fault without reason";
        }
        // In the order of the text; a fault without place (memory) may end the list.
        if (i > 0 && boBefore(faults[i], faults[i - 1]) &&
            !(i + 1 == faults.size() && faults[i].iLine == 0)) {
            return "a check lists faults out of the order of the text";
        }
    }
    return "";
}

}  // namespace

std::string sDocumentCheck(Bytes input) {
    using definition::Node;
    using definition::XmlDocument;
    const std::string sInput(reinterpret_cast<const char*>(input.data()), input.size());
    std::istringstream stream(sInput);
    Node tree;
    XmlDocument copied(tree);
    const bool boRead = copied.boRead(stream);
    // The same bytes parsed in place, as the administrator reads its documents.
    definition::DocumentStream owned{std::string(sInput)};
    Node inPlace;
    XmlDocument inPlaceDocument(inPlace);
    if (inPlaceDocument.boRead(owned) != boRead || !(inPlace == tree) ||
        !(inPlaceDocument.faultGet() == copied.faultGet())) {
        return "a document parsed in place reads otherwise than a copy of it";
    }
    // Through pugixml alone, without the plain way that documents of the writer's shape take
    // (the reader itself leaves a refused document's tree to its caller to drop).
    std::istringstream fullStream(sInput);
    Node full;
    XmlDocument::Fault fullFault;
    if (definition::xml::boStreamRead(fullStream, full, fullFault, XmlDocument::kiSizeMax,
                                      definition::xml::ReadWay::iFullOnly) != boRead ||
        (boRead && !(full == tree)) || !(fullFault == copied.faultGet())) {
        return "a document reads otherwise through pugixml alone";
    }
    // A check, which goes on past faults, answers as the read does and lists its fault.
    if (std::string sFault = sCollectedCheck(sInput, boRead, tree, copied.faultGet());
        !sFault.empty()) {
        return sFault;
    }
    if (!boRead) {
        if (copied.faultGet().sReason.empty()) {
            return "a refused document gives no reason";
        }
        return tree == Node() ? "" : "a refused document left a tree behind";
    }
    std::ostringstream written;
    if (!XmlDocument(tree).boWrite(written)) {
        return "an accepted document cannot be written";
    }
    std::istringstream again(written.str());
    Node reread;
    if (!XmlDocument(reread).boRead(again)) {
        return "a written document is refused";
    }
    if (!(reread == tree)) {
        return "a written document reads back as another tree";
    }
    std::ostringstream rewritten;
    if (!XmlDocument(reread).boWrite(rewritten) || rewritten.str() != written.str()) {
        return "writing the same tree twice gives different documents";
    }
    return "";
}

}  // namespace qel::fuzz
