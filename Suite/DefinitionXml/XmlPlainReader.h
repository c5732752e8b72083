#pragma once

#include <cstddef>

#include "Libraries/Definition/Node.h"

// The quick way through a level document of the plain shape that the writer gives: straight
// from the text into the tree, without a document object in between.
namespace qel::definition::xml {

// Builds `tree`, which must start empty, from the `iSize` bytes at `pText` when the document
// has only that plain shape: the writer's declaration or none, the root and item elements with
// plain id, name and description attributes (double or single quotes, references and white
// space in values as XML decodes them), white space between tags, and no fault at all. False,
// with `tree` left empty, for any other document, good or bad: the full reader then decides,
// and says why when it refuses. The text is only read, never changed. The caller has checked
// that the text is strict UTF-8 made of XML 1.0 characters.
bool boPlainDocumentRead(const char* pText, std::size_t iSize, Node& tree);

// Where a document read in pieces comes from: a window over its bytes that is refilled as the
// reader goes. Every byte in the window is strict UTF-8 made of XML 1.0 characters.
class PlainPieces {
public:
    virtual ~PlainPieces() = default;
    // Keeps the bytes of the window from `pKeep` (a place in it, or its end) on and adds at least
    // one more byte of the document after them, moving them to the start of the window or to a
    // larger one where there is no room behind them. [pBegin, pEnd) is then the window, which
    // starts with the bytes kept; no other place in the old window stays valid. False when no
    // more bytes come: the document ends, or its next bytes are not for the plain way (not
    // characters XML allows, past the size limit); the window is then not to be read again.
    virtual bool boMore(const char* pKeep, const char*& pBegin, const char*& pEnd) = 0;
};

// The same read of a document that `pieces` give, starting with an empty window: a tag that the
// window cuts is read again once the window holds it whole. True also when the pieces ended at a
// fault after the root closed: the caller checks how they ended.
bool boPlainDocumentRead(PlainPieces& pieces, Node& tree);

}  // namespace qel::definition::xml
