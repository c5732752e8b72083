#include <sstream>
#include <string>
#include <string_view>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "fuzz/Checks.h"

namespace qel::fuzz {

std::string sDocumentCheck(Bytes input) {
    using definition::Node;
    using definition::XmlDocument;
    std::istringstream stream(
        std::string(reinterpret_cast<const char*>(input.data()), input.size()));
    Node tree;
    XmlDocument document(tree);
    if (!document.boRead(stream)) {
        if (document.faultGet().sReason.empty()) {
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
