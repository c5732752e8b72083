// The level document: one definition tree as an XML 1.0 document. docs/DocumentFormat.md
// describes the format for users of the files; the files of this folder keep to it.
//
// Layout:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <definition id=".." name=".." description="..">
//     <item id=".." name=".." description="..">
//       <item .../>
//     </item>
//   </definition>
// A field whose bytes are strict UTF-8 made only of XML 1.0 characters is written as the plain
// attribute; any other goes as base64 in `id_b64`, `name_b64` or `description_b64`.
//
// The files of this folder: XmlChars checks characters; FieldEncoder and FieldDecoder turn
// fields into attribute text and back, with Base64 for the fields that cannot be plain;
// XmlWriter serialises a tree; XmlReader parses a document, taking the stream whole through
// StreamBuffer, reading a document of the writer's plain shape with XmlPlainReader and any other
// with pugixml, checking with XmlMarkup what pugixml leaves unchecked, placing faults with
// LineBreaks and naming them from XmlReasons; XmlLayout holds the names both sides share.

#include "Interfaces/XmlDocument.h"

#include <new>
#include <utility>

#include "Libraries/Definition/Node.h"
#include "Suite/DefinitionXml/XmlReader.h"
#include "Suite/DefinitionXml/XmlReasons.h"
#include "Suite/DefinitionXml/XmlWriter.h"

namespace qel::definition {

bool XmlDocument::boRead(std::istream& stream) {
    Node tree;
    bool boOk;
    try {
        boOk = xml::boStreamRead(stream, tree, m_fault, kiSizeMax);
    } catch (const std::bad_alloc&) {
        m_fault = Fault{xml::kszReasonMemory, 0, 0};
        boOk = false;
    } catch (...) {  // A stream that throws.
        m_fault = Fault{xml::kszReasonUnreadable, 0, 0};
        boOk = false;
    }
    m_node = boOk ? std::move(tree) : Node();
    return boOk;
}

bool XmlDocument::boCheck(std::istream& stream, std::vector<Fault>& faults) {
    Node tree;
    bool boOk;
    try {
        boOk = xml::boStreamCheck(stream, tree, faults, kiSizeMax);
    } catch (const std::bad_alloc&) {
        faults.assign(1, Fault{xml::kszReasonMemory, 0, 0});
        boOk = false;
    } catch (...) {  // A stream that throws.
        faults.assign(1, Fault{xml::kszReasonUnreadable, 0, 0});
        boOk = false;
    }
    m_fault = boOk ? Fault() : faults.front();
    m_node = boOk ? std::move(tree) : Node();
    return boOk;
}

bool XmlDocument::boWrite(std::ostream& stream) const {
    return xml::boDocumentWrite(m_node, stream, kiSizeMax);
}

bool XmlDocument::boWrite(utilities::FileLock& lock) const {
    return xml::boDocumentWrite(m_node, lock, kiSizeMax);
}

bool XmlDocument::boWrite(utilities::AtomicWrite& write) const {
    return xml::boDocumentWrite(m_node, write, kiSizeMax);
}

bool XmlDocument::boWritable() const {
    return xml::boDocumentWritable(m_node, kiSizeMax);
}

bool XmlDocument::boWrite(std::string_view sPath) const {
    return xml::boDocumentWrite(m_node, sPath, kiSizeMax);
}

}  // namespace qel::definition
