#pragma once

#include <istream>
#include <ostream>
#include <string_view>

namespace qel::definition {

class Node;

// A handle over one definition tree for one read or one write of a level document.
class XmlDocument {
public:
    // Items nested deeper than this below the root make a document unreadable.
    static constexpr int iDepthMax = 1000;

    explicit XmlDocument(Node& node) : m_node(node) {}

    // Fills the node, which must start empty, from the document in `stream`. False when the
    // stream does not hold a well-formed definition document; the node is then left empty.
    bool boRead(std::istream& stream);
    // Writes the tree as a document to `stream`.
    bool boWrite(std::ostream& stream) const;
    // Writes the tree to the file at the UTF-8 path `sPath`, replacing it atomically: on
    // failure the file that stood there is untouched.
    bool boWrite(std::string_view sPath) const;

private:
    Node& m_node;
};

}  // namespace qel::definition
