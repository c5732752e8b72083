#pragma once

#include <cstdint>
#include <istream>

#include "Interfaces/XmlDocument.h"

// Reading a level document into a tree.
namespace qel::definition::xml {

// Which ways a read may take: a document of the writer's plain shape goes straight into the tree
// (XmlPlainReader) and any other through pugixml; or every document through pugixml, against
// which the tests and the fuzz check hold the plain way. Both give the same tree and fault.
enum class ReadWay { iPlainFirst, iFullOnly };

// Builds `tree`, which must start empty, from the document in `stream`. False, with `fault`
// telling the first fault and `tree` left empty, when the stream cannot be read, holds more
// than `iSizeMax` bytes, or does not hold a well-formed definition document of a format this
// program reads.
bool boDocumentRead(std::istream& stream, Node& tree, XmlDocument::Fault& fault,
                    std::uint64_t iSizeMax, ReadWay way = ReadWay::iPlainFirst);

}  // namespace qel::definition::xml
