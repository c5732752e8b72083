#include <sstream>
#include <string>
#include <string_view>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "Suite/DefinitionXml/XmlReader.h"
#include "fuzz/Checks.h"

namespace qel::fuzz {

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
    if (definition::xml::boDocumentRead(fullStream, full, fullFault, XmlDocument::iSizeMax,
                                        definition::xml::ReadWay::iFullOnly) != boRead ||
        (boRead && !(full == tree)) || !(fullFault == copied.faultGet())) {
        return "a document reads otherwise through pugixml alone";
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
