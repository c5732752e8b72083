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

}  // namespace qel::definition::xml
