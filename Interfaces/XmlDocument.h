#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::utilities {
class AtomicWrite;
class FileLock;
}  // namespace qel::utilities

namespace qel::definition {

class Node;

// The bytes of one document in a stream that owns them. A read takes them over and parses them
// in place instead of copying them into a buffer of its own, so the stream is empty afterwards.
// Reserving one byte more than the document in the string handed in spares that read a copy.
class DocumentStream : public std::istringstream {
public:
    explicit DocumentStream(std::string&& sText)
        : std::istringstream(std::move(sText), std::ios::in | std::ios::binary) {}

    // The bytes not read yet, taken out of the stream.
    std::string sRestTake() {
        const std::streamoff iRead = rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
        std::string sText = std::move(*this).str();
        if (iRead > 0) {
            sText.erase(0, static_cast<std::size_t>(iRead));
        }
        setstate(std::ios::eofbit);
        return sText;
    }
};

// A handle over one definition tree for one read or one write of a level document.
class XmlDocument {
public:
    // Items nested deeper than this below the root make a document unreadable.
    static constexpr int kiDepthMax = 1000;
    // Documents larger than this many bytes are unreadable: the reader refuses a longer stream
    // without holding more of it than this, and the writers refuse a tree whose document would
    // be larger, so that nothing is saved that cannot be read back.
    static constexpr std::uint64_t kiSizeMax = 256ull * 1024 * 1024;

    // Why a read refused its document: the first fault found and where it lies. Lines count
    // from 1 and end at a line feed; columns count bytes from 1. Both are 0 for a fault that
    // has no place in the text: a stream that cannot be read, or one larger than the limit.
    struct Fault {
        std::string sReason;
        std::size_t iLine = 0;
        std::size_t iColumn = 0;

        bool operator==(const Fault&) const = default;
    };

    explicit XmlDocument(Node& node) : m_node(node) {}

    // Fills the node, which must start empty, from the document in `stream`; a DocumentStream
    // is parsed in place and left empty. False when the stream does not hold a well-formed
    // definition document of a format this program reads; the node is then left empty and
    // faultGet() tells why.
    [[nodiscard]] bool boRead(std::istream& stream);
    // The fault of the last read that answered false; empty after one that answered true.
    const Fault& faultGet() const { return m_fault; }
    // Reads as boRead does, and answers the same, but goes on past each fault that leaves the
    // rest of the document readable (a bad character, attribute, element or item, a misplaced
    // declaration...), so that `faults` lists every fault found, in the order of their places in
    // the text, the fault that boRead stops at among them. XML that is not well-formed, or a
    // newer format, ends the read at its fault: only bad characters, which the whole text is
    // checked for, are listed past it. faultGet() then tells the first of the list.
    [[nodiscard]] bool boCheck(std::istream& stream, std::vector<Fault>& faults);
    // Writes the tree as a document to `stream`. False, with nothing written, when the tree is
    // deeper than kiDepthMax or its document would be larger than kiSizeMax.
    [[nodiscard]] bool boWrite(std::ostream& stream) const;
    // Writes the tree as a document through the stream of `lock`, refusing the same trees. A
    // large document goes in blocks as it is made, and when the write answers false, what the
    // lock took since its last commit is thrown away: a document that passes the limit, or
    // fails partway, is never published.
    [[nodiscard]] bool boWrite(utilities::FileLock& lock) const;
    // Writes the tree as a document into `write`, a new version of a file that its owner then
    // publishes (`boReplace`, `createIfAbsent`) or, on false, drops: a large document goes in
    // blocks as it is made. False when the tree is refused as `boWrite` refuses it, or the
    // write fails; the file then keeps what it had once `write` is dropped.
    [[nodiscard]] bool boWrite(utilities::AtomicWrite& write) const;
    // Whether `boWrite` accepts the tree: not deeper than kiDepthMax, and its document not
    // larger than kiSizeMax. Tells a refused tree from a stream that failed.
    [[nodiscard]] bool boWritable() const;
    // Writes the tree to the file at the UTF-8 path `sPath`, replacing it atomically: on
    // failure, a refused tree among them, the file that stood there is untouched.
    [[nodiscard]] bool boWrite(std::string_view sPath) const;

private:
    Node& m_node;
    Fault m_fault;
};

}  // namespace qel::definition
