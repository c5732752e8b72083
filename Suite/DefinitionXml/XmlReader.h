#pragma once

#include <cstddef>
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

// The pieces that the plain way reads a stream that can seek in, in one window that is reused,
// so that a large document does not take fresh memory for its whole text.
inline constexpr std::size_t kiPieceSize = std::size_t{64} * 1024;

// Builds `tree`, which must start empty, from the document in `stream`: the plain way in pieces
// of `iPieceSize` bytes when the stream can seek, the rest of the document from where it started
// when it has another shape, and whole when the stream cannot seek. False, with `fault`
// telling the first fault and `tree` left empty, when the stream cannot be read, holds more
// than `iSizeMax` bytes, or does not hold a well-formed definition document of a format this
// program reads.
bool boDocumentRead(std::istream& stream, Node& tree, XmlDocument::Fault& fault,
                    std::uint64_t iSizeMax, ReadWay way = ReadWay::iPlainFirst,
                    std::size_t iPieceSize = kiPieceSize);

// The same read, going on past each fault that leaves the rest of the document readable, so that
// `faults` lists every fault found, in the order of their places in the text, one for each
// place. XML that is not well-formed, or a newer format, ends the read at its fault: only bad
// characters, which the whole text is checked for, are listed past it. A stream that cannot be
// read or is too large has one fault, without place. True, with `faults` empty, exactly when
// boDocumentRead answers true; `tree` then holds the document. The fault that boDocumentRead
// stops at is always among `faults`.
bool boDocumentCheck(std::istream& stream, Node& tree, std::vector<XmlDocument::Fault>& faults,
                     std::uint64_t iSizeMax, ReadWay way = ReadWay::iPlainFirst,
                     std::size_t iPieceSize = kiPieceSize);

}  // namespace qel::definition::xml
