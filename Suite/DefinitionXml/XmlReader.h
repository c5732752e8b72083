#pragma once

#include <cstdint>
#include <istream>
#include <vector>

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
bool boStreamRead(std::istream& stream, Node& tree, XmlDocument::Fault& fault,
                  std::uint64_t iSizeMax, ReadWay way = ReadWay::iPlainFirst);

// The same read, going on past each fault that leaves the rest of the document readable, so that
// `faults` lists every fault found, in the order of their places in the text, one for each
// place. XML that is not well-formed, or a newer format, ends the read at its fault: only bad
// characters, which the whole text is checked for, are listed past it. A stream that cannot be
// read or is too large has one fault, without place. True, with `faults` empty, exactly when
// boStreamRead answers true; `tree` then holds the document. The fault that boStreamRead
// stops at is always among `faults`.
bool boStreamCheck(std::istream& stream, Node& tree, std::vector<XmlDocument::Fault>& faults,
                   std::uint64_t iSizeMax, ReadWay way = ReadWay::iPlainFirst);

}  // namespace qel::definition::xml
