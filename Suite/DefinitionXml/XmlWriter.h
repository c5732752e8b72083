#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace qel::definition {
class Node;
}
namespace qel::utilities {
class AtomicWrite;
class FileLock;
}  // namespace qel::utilities

// Writing a tree as a level document, straight from the tree with no DOM.
namespace qel::definition::xml {

// Writes `tree` to `stream`. False, with nothing written, when the tree is deeper than a reader
// accepts or its document would be larger than `iSizeMax` bytes; also false when the stream
// fails.
bool boDocumentWrite(const Node& tree, std::ostream& stream, std::uint64_t iSizeMax);

// Writes `tree` through `lock`'s stream, refusing the same trees as the stream form. A large
// document goes in blocks as it is made; when the write answers false, what the lock took since
// its last commit is thrown away, so that none of it is published.
bool boDocumentWrite(const Node& tree, utilities::FileLock& lock, std::uint64_t iSizeMax);

// Writes `tree` into `write`, whose owner publishes it or, on false, drops it; refuses the same
// trees as the stream form. A large document goes in blocks as it is made.
bool boDocumentWrite(const Node& tree, utilities::AtomicWrite& write, std::uint64_t iSizeMax);

// Whether the stream form accepts `tree`: not deeper than a reader accepts, and its document
// not larger than `iSizeMax` bytes. False also when memory runs out while finding out.
bool boDocumentWritable(const Node& tree, std::uint64_t iSizeMax);

// Writes `tree` to the file at the UTF-8 path `sPath`, replacing it atomically; refuses the same
// trees as the stream form, and then leaves the file that stood there untouched.
bool boDocumentWrite(const Node& tree, std::string_view sPath, std::uint64_t iSizeMax);

}  // namespace qel::definition::xml
