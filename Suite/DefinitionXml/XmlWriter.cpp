// One walk over the tree checks its depth and bounds the size of its document; one pass over
// each field then checks and escapes it together, into blocks that go to the stream as they fill
// (or into one string, for a stream that must get nothing of a document that passes the limit).
// pugixml would first copy every string into its own nodes and then walk them again to escape
// them.

#include "Suite/DefinitionXml/XmlWriter.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/FileLock.h"
#include "Interfaces/FileSystem.h"
#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "Suite/DefinitionXml/FieldEncoder.h"
#include "Suite/DefinitionXml/XmlLayout.h"

namespace qel::definition::xml {
namespace {

// Indentation is two spaces a level down to this depth; deeper lines are indented like it, so
// that the size of a document grows linearly with its depth.
constexpr int kiIndentLevelsMax = 16;

int iIndent(int iDepth) {
    return 2 * std::min(iDepth, kiIndentLevelsMax);
}

void vStartTagAppend(std::string& out, int iDepth, const char* szElement, const Item& item) {
    out.append(static_cast<std::size_t>(iIndent(iDepth)), ' ');
    out += '<';
    out += szElement;
    vFieldAppend(out, "id", item.sIdGet());
    vFieldAppend(out, "name", item.sNameGet());
    vFieldAppend(out, "description", item.sDescriptionGet());
}

void vEndTagAppend(std::string& out, int iDepth, const char* szElement) {
    out.append(static_cast<std::size_t>(iIndent(iDepth)), ' ');
    out += "</";
    out += szElement;
    out += ">\n";
}

// What one walk tells of the document of a tree: the bytes of its markup when every field is
// plain (a little more, never less), the bytes of its fields, and how many elements it has.
struct Measure {
    std::size_t iMarkup = 0;
    std::size_t iFields = 0;
    std::size_t iElements = 0;

    // A close guess at the size of the document.
    std::size_t iGuess() const { return iMarkup + iFields; }
    // No document of the tree is larger: each field may go in base64, which adds "_b64" to its
    // attribute, and each byte of a field takes at most kiFieldExpansionMax bytes.
    std::size_t iBound() const {
        return iMarkup + 3 * (sizeof("_b64") - 1) * iElements + kiFieldExpansionMax * iFields;
    }
};

using Iterator = Node::Children::const_iterator;

// Walks the tree without recursion: false when it is deeper than a reader accepts, else true
// with its measure.
bool boTreeMeasure(const Node& root, Measure& measure) {
    constexpr std::size_t kiMarkup = sizeof("<item id=\"\" name=\"\" description=\"\"/>\n");
    const auto iFields = [](const Item& item) {
        return item.sIdGet().size() + item.sNameGet().size() + item.sDescriptionGet().size();
    };
    measure = Measure{ksDeclaration.size() + 2 * kiMarkup, iFields(root.itemGet()), 1};
    std::vector<std::pair<Iterator, Iterator>> stack;
    stack.emplace_back(root.childrenGet().begin(), root.childrenGet().end());
    while (!stack.empty()) {
        auto& [it, itEnd] = stack.back();
        if (it == itEnd) {
            stack.pop_back();
            continue;
        }
        const Node& child = (it++)->second;
        const int iDepth = static_cast<int>(stack.size());
        measure.iMarkup += kiMarkup + static_cast<std::size_t>(iIndent(iDepth));
        measure.iFields += iFields(child.itemGet());
        ++measure.iElements;
        if (!child.childrenGet().empty()) {
            if (iDepth + 1 > XmlDocument::kiDepthMax) {
                return false;
            }
            measure.iMarkup += kiMarkup + static_cast<std::size_t>(iIndent(iDepth));
            stack.emplace_back(child.childrenGet().begin(), child.childrenGet().end());
        }
    }
    return true;
}

// Serialises a tree that boTreeMeasure accepted into `out`, without recursion. `boFlush(out)` is
// called between elements and may take what `out` holds; when it answers false, the serialisation
// stops there and answers false.
template <class Flush>
bool boSerialise(const Node& root, std::string& out, Flush boFlush) {
    out += ksDeclaration;
    vStartTagAppend(out, 0, kszRoot, root.itemGet());
    if (root.childrenGet().empty()) {
        out += "/>\n";
        return true;
    }
    out += ">\n";
    // The children still to write of each open element; the depth of those children is the
    // size of the stack.
    std::vector<std::pair<Iterator, Iterator>> stack;
    stack.emplace_back(root.childrenGet().begin(), root.childrenGet().end());
    while (!stack.empty()) {
        if (!boFlush(out)) {
            return false;
        }
        auto& [it, itEnd] = stack.back();
        const int iDepth = static_cast<int>(stack.size());
        if (it == itEnd) {
            stack.pop_back();
            vEndTagAppend(out, iDepth - 1, stack.empty() ? kszRoot : kszItem);
            continue;
        }
        const Node& child = (it++)->second;
        vStartTagAppend(out, iDepth, kszItem, child.itemGet());
        if (child.childrenGet().empty()) {
            out += "/>\n";
        } else {
            out += ">\n";
            stack.emplace_back(child.childrenGet().begin(), child.childrenGet().end());
        }
    }
    return true;
}

// Measures the tree: false when it is deeper than a reader accepts, or when its fields alone
// pass the limit, as every byte of a field takes at least one byte of the document.
bool boTreeAccepted(const Node& tree, std::uint64_t iSizeMax, Measure& measure) {
    return boTreeMeasure(tree, measure) && measure.iFields <= iSizeMax;
}

// The whole document of a tree that boTreeMeasure accepted, in one string; false when it is
// larger than `iSizeMax`.
bool boDocumentBuild(const Node& tree, const Measure& measure, std::uint64_t iSizeMax,
                     std::string& sDocument) {
    sDocument.reserve(measure.iGuess() + measure.iGuess() / 8);
    return boSerialise(tree, sDocument, [](std::string&) { return true; }) &&
           sDocument.size() <= iSizeMax;
}

void vStreamWrite(std::ostream& stream, const std::string& s) {
    stream.write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Writes the document of a tree that boTreeMeasure accepted to `stream` in blocks of about
// 64 KiB, so that no copy of a large document is held, counting the bytes as they go: false,
// with the blocks before it written, once the document passes `iSizeMax`, or when the stream
// fails.
bool boBlocksWrite(const Node& tree, const Measure& measure, std::ostream& stream,
                   std::uint64_t iSizeMax) {
    constexpr std::size_t kiBlock = std::size_t{64} * 1024;
    std::string sBlock;
    sBlock.reserve(std::min(measure.iGuess(), 2 * kiBlock));
    std::uint64_t iWritten = 0;
    const auto boWithin = [&iWritten, iSizeMax](const std::string& out) {
        return iWritten + out.size() <= iSizeMax;
    };
    const bool boWhole = boSerialise(tree, sBlock, [&](std::string& out) {
        if (out.size() < kiBlock) {
            return true;
        }
        if (!boWithin(out)) {
            return false;
        }
        vStreamWrite(stream, out);
        iWritten += out.size();
        out.clear();
        return true;
    });
    if (!boWhole || !boWithin(sBlock)) {
        return false;
    }
    vStreamWrite(stream, sBlock);
    stream.flush();
    return !stream.fail();
}

// Writes the tree to `stream`, as boDocumentWrite does; `boDroppable` when the caller throws
// away whatever the stream took from a write that answers false, so that a document that may
// pass the limit goes in blocks too instead of being built whole first.
bool boDocumentWriteTo(const Node& tree, std::ostream& stream, std::uint64_t iSizeMax,
                       bool boDroppable) {
    try {
        Measure measure;
        if (!boTreeAccepted(tree, iSizeMax, measure)) {
            return false;
        }
        if (boDroppable || measure.iBound() <= iSizeMax) {
            return boBlocksWrite(tree, measure, stream, iSizeMax);
        }
        // The document may pass the limit: it is built whole and measured before any of it goes
        // to the stream.
        std::string sDocument;
        if (!boDocumentBuild(tree, measure, iSizeMax, sDocument)) {
            return false;
        }
        vStreamWrite(stream, sDocument);
        stream.flush();
        return !stream.fail();
    } catch (...) {
        return false;
    }
}

}  // namespace

bool boDocumentWrite(const Node& tree, std::ostream& stream, std::uint64_t iSizeMax) {
    return boDocumentWriteTo(tree, stream, iSizeMax, /*boDroppable=*/false);
}

bool boDocumentWrite(const Node& tree, utilities::FileLock& lock, std::uint64_t iSizeMax) {
    // A lock publishes at its release whatever it took and was not told to throw away: a
    // document that fails partway is thrown away here, whether its holder looks at the answer
    // or not.
    if (boDocumentWriteTo(tree, lock, iSizeMax, /*boDroppable=*/true)) {
        return true;
    }
    lock.vDiscard();
    return false;
}

bool boDocumentWrite(const Node& tree, utilities::AtomicWrite& write, std::uint64_t iSizeMax) {
    return boDocumentWriteTo(tree, write.stream(), iSizeMax, /*boDroppable=*/true);
}

bool boDocumentWritable(const Node& tree, std::uint64_t iSizeMax) {
    try {
        Measure measure;
        if (!boTreeAccepted(tree, iSizeMax, measure)) {
            return false;
        }
        std::string sDocument;
        return measure.iBound() <= iSizeMax || boDocumentBuild(tree, measure, iSizeMax, sDocument);
    } catch (...) {
        return false;
    }
}

bool boDocumentWrite(const Node& tree, std::string_view sPath, std::uint64_t iSizeMax) {
    try {
        if (sPath.empty() || sPath.find('\0') != std::string_view::npos) {
            return false;
        }
        std::unique_ptr<utilities::AtomicWrite> pWrite =
            utilities::fileSystemDefault().writeBegin(utilities::pathOf(sPath));
        return pWrite != nullptr && boDocumentWrite(tree, *pWrite, iSizeMax) && pWrite->boReplace();
    } catch (...) {
        return false;
    }
}

}  // namespace qel::definition::xml
