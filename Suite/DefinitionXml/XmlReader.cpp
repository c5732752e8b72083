// Reading takes the whole stream into one buffer (the stream's own text, when it is a
// DocumentStream) and checks its characters in one pass. A document of the writer's plain shape
// then goes straight into the tree (XmlPlainReader), without a document object in between. Any
// other document, and any fault, takes the full way: pugixml parses it in place as a plain
// tokenizer (no escape, end-of-line or whitespace processing), decodes each attribute value in
// place and builds the tree in document order. The first fault ends the read; its place is told
// from the names and values that pugixml leaves in the buffer, and from the line breaks noted
// before pugixml overwrote any of them.
//
// A read that collects its faults (for a checker) goes on past each fault that leaves the rest
// readable: a bad character is noted and blanked out, a bad attribute, element or item is noted
// and the walk goes on with the next one, and the faults are told in the order of the text. XML
// that pugixml finds not well-formed ends the walk: the part of the tree that pugixml built
// before it is still judged, but for the node it was building when it stopped, and nothing after
// it but the characters, which are checked all through the text first.

#include "Suite/DefinitionXml/XmlReader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Libraries/Definition/Node.h"
#include "Suite/DefinitionXml/Base64.h"
#include "Suite/DefinitionXml/FieldDecoder.h"
#include "Suite/DefinitionXml/LineBreaks.h"
#include "Suite/DefinitionXml/StreamBuffer.h"
#include "Suite/DefinitionXml/XmlChars.h"
#include "Suite/DefinitionXml/XmlLayout.h"
#include "Suite/DefinitionXml/XmlMarkup.h"
#include "Suite/DefinitionXml/XmlPlainReader.h"
#include "Suite/DefinitionXml/XmlReasons.h"

namespace qel::definition::xml {
namespace {

constexpr std::size_t kiNowhere = std::string_view::npos;

// Stands for a bad character in the text that a collecting read goes on with: a name character,
// so that a name or value holding one stays one name or value.
constexpr char kcBlank = '_';

// One read of a buffer. Without a list of faults, the first check that fails records its fault
// and ends the read; with one, each fault that leaves the rest readable is added to the list and
// the read goes on.
class Reader {
public:
    // `pText` holds `iSize` bytes of document and one more byte to spare.
    Reader(char* pText, std::size_t iSize, XmlDocument::Fault& fault, ReadWay way,
           std::vector<XmlDocument::Fault>* pFaults)
        : m_pText(pText), m_iSize(iSize), m_fault(fault), m_way(way), m_pFaults(pFaults) {}

    // False when the document has a fault; a collecting read has then listed them all.
    bool boTreeBuild(Node& tree) {
        // A UTF-16 byte order mark (Windows PowerShell 5.1 writes one with ">"): every other
        // byte would be a fault of its own, so the document is refused once, as a whole.
        if (boUtf16Marked()) {
            return boFailAtOffset(kiNowhere, kszReasonUtf16);
        }
        const auto* pBytes = reinterpret_cast<const unsigned char*>(m_pText);
        const unsigned char* pBad = pXmlCharsFault(pBytes, pBytes + m_iSize);
        if (pBad == nullptr && m_way == ReadWay::iPlainFirst &&
            boPlainDocumentRead(m_pText, m_iSize, tree)) {
            return true;
        }
        // Any other way may end in a fault to be placed: the line feeds are noted while the text
        // is still whole.
        m_lineBreaks.emplace(m_pText, m_iSize);
        if (pBad != nullptr && m_pFaults == nullptr) {
            return boFail(reinterpret_cast<const char*>(pBad), szCharReason(pBad));
        }
        // An element left open, at the document's end or at an end tag that does not match, is
        // named from the text while it is whole and its names as they are, before bad
        // characters are blanked and pugixml parses in place.
        m_tagReasons = tagReasonsFind(std::string_view(m_pText, m_iSize));
        if (pBad != nullptr) {
            vCharsBlank(pBad);
        }
        const bool boDeclarationFirst = boDeclarationOpens();
        // pugixml as a tokenizer: values are decoded here, and every kind of node is kept, so
        // that comments and processing instructions are checked and everything else refused.
        constexpr unsigned kiOptions = pugi::parse_fragment | pugi::parse_declaration |
                                       pugi::parse_doctype | pugi::parse_cdata | pugi::parse_pi |
                                       pugi::parse_comments;
        // Parsing in place, pugixml takes the last byte for the end of the markup without
        // looking at it; a line break after the document, in the byte that the buffer keeps
        // spare, lets it see every byte of the document.
        m_pText[m_iSize] = '\n';
        pugi::xml_document document;
        const pugi::xml_parse_result result =
            document.load_buffer_inplace(m_pText, m_iSize + 1, kiOptions, pugi::encoding_utf8);
        if (m_pFaults == nullptr) {
            return result ? boTreeRead(document, boDeclarationFirst, tree) : boParseFailed(result);
        }
        if (result) {
            boTreeRead(document, boDeclarationFirst, tree);
        } else {
            vPartialJudge(document, result, boDeclarationFirst);
            boParseFailed(result);
        }
        vFaultsOrder();
        return m_pFaults->empty();
    }

private:
    // Builds the tree from the parsed document. False when the read ends at a fault; a
    // collecting read answers true after faults it went on from.
    bool boTreeRead(const pugi::xml_document& document, bool boDeclarationFirst, Node& tree) {
        pugi::xml_node rootElement = document.find_child([this](pugi::xml_node node) {
            return node.type() == pugi::node_element && node != m_unfinished;
        });
        // A document of a newer format is refused for its format, whatever else it holds.
        if (rootElement && std::strcmp(rootElement.name(), kszRoot) == 0 &&
            !boFormatCheck(rootElement)) {
            return false;
        }
        bool boFirst = true;
        bool boRootKnown = true;
        for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
            if (node == m_unfinished) {
                break;
            }
            if (node.type() == pugi::node_declaration) {
                if (!boFirst || !boDeclarationFirst) {
                    if (!boGoOn(node, kszReasonDeclarationPlace)) {
                        return false;
                    }
                } else if (!boDeclarationValid(node)) {
                    if (!boGoOn(node, kszReasonDeclaration)) {
                        return false;
                    }
                }
            } else if (node.type() == pugi::node_element) {
                if (node != rootElement) {
                    if (!boGoOn(node, kszReasonSecondRoot)) {
                        return false;
                    }
                } else if (std::strcmp(node.name(), kszRoot) != 0) {
                    // Not a definition document: its elements are not judged as items.
                    if (!boGoOn(node, std::string(kszReasonRoot) + sQuoted(node.name()))) {
                        return false;
                    }
                    boRootKnown = false;
                }
            } else if (const char* szFault = szOutsideFault(node)) {
                if (!boGoOn(node, szFault)) {
                    return false;
                }
            }
            boFirst = false;
        }
        if (!rootElement) {
            // A document that pugixml gave up on may have had its root further on.
            return m_boPartial || boGoOn(m_pText + m_iSize, kszReasonNoRoot);
        }
        if (!boRootKnown) {
            return true;
        }
        Item item;
        bool boIdRead = false;
        if (!boItemRead(rootElement, item, true, boIdRead)) {
            return false;
        }
        tree = Node(std::move(item));
        return boChildrenRead(rootElement, tree);
    }

    // Judges what pugixml built of a document that is not well-formed, all but the node it was
    // building when it stopped: that one is the last in document order unless pugixml stopped
    // at an end tag, when every node before lies whole.
    void vPartialJudge(const pugi::xml_document& document, const pugi::xml_parse_result& result,
                       bool boDeclarationFirst) {
        m_boPartial = true;
        if (result.status != pugi::status_end_element_mismatch &&
            result.status != pugi::status_bad_end_element) {
            pugi::xml_node last = document;
            while (pugi::xml_node child = last.last_child()) {
                last = child;
            }
            m_unfinished = last;
        }
        Node tree;
        boTreeRead(document, boDeclarationFirst, tree);
    }

    // The reason for the bad character at `pBad`.
    const char* szCharReason(const unsigned char* pBad) const {
        const auto* pEnd = reinterpret_cast<const unsigned char*>(m_pText) + m_iSize;
        return *pBad < 0x80 || str::utf8SequenceDecode(pBad, pEnd).boValid ? kszReasonChar
                                                                           : kszReasonUtf8;
    }

    // Lists the bad characters from `pBad`, the first, on to the end, a run of them as one, and
    // blanks each out so that pugixml reads on.
    void vCharsBlank(const unsigned char* pBad) {
        auto* pBytes = reinterpret_cast<unsigned char*>(m_pText);
        const unsigned char* const pEnd = pBytes + m_iSize;
        const unsigned char* pRunEnd = nullptr;
        for (const unsigned char* p = pBad; p != nullptr; p = pXmlCharsFault(pRunEnd, pEnd)) {
            if (p != pRunEnd) {
                vFaultAdd(static_cast<std::size_t>(p - pBytes), szCharReason(p));
            }
            const int iLength = *p < 0x80 ? 1 : str::utf8SequenceDecode(p, pEnd).iLength;
            std::fill_n(pBytes + (p - pBytes), iLength, static_cast<unsigned char>(kcBlank));
            pRunEnd = p + iLength;
        }
    }

    // Records the fault at `iOffset` (kiNowhere for none): the fault of the read, or one more
    // in the list of a collecting read.
    void vFaultAdd(std::size_t iOffset, std::string sReason) {
        XmlDocument::Fault fault{std::move(sReason), 0, 0};
        if (iOffset != kiNowhere) {
            const TextPosition position = m_lineBreaks->positionOf(iOffset);
            fault.iLine = position.iLine;
            fault.iColumn = position.iColumn;
        }
        if (m_pFaults != nullptr) {
            m_pFaults->push_back(std::move(fault));
        } else {
            m_fault = std::move(fault);
        }
    }

    // Records a fault that ends the read, also a collecting one; answers false.
    bool boFailAtOffset(std::size_t iOffset, std::string sReason) {
        vFaultAdd(iOffset, std::move(sReason));
        m_boEnded = true;
        return false;
    }

    // Puts the faults of a collecting read in the order of the text, one for each place. The
    // read finds them in an order of its own, the fault that ended it last: nothing was judged
    // past that one but the characters, which the whole text is checked for, so it keeps its
    // place even where a bad character shares it.
    void vFaultsOrder() {
        std::vector<XmlDocument::Fault>& faults = *m_pFaults;
        std::optional<XmlDocument::Fault> ending;
        if (m_boEnded) {
            ending = std::move(faults.back());
            faults.pop_back();
        }
        const auto boBefore = [](const XmlDocument::Fault& a, const XmlDocument::Fault& b) {
            return a.iLine < b.iLine || (a.iLine == b.iLine && a.iColumn < b.iColumn);
        };
        // Mostly found in the order of the text already: then one pass tells, and the sort,
        // which costs more than linear time, is left out.
        if (!std::is_sorted(faults.begin(), faults.end(), boBefore)) {
            std::stable_sort(faults.begin(), faults.end(), boBefore);
        }
        faults.erase(std::unique(faults.begin(), faults.end(),
                                 [](const XmlDocument::Fault& a, const XmlDocument::Fault& b) {
                                     return a.iLine == b.iLine && a.iColumn == b.iColumn;
                                 }),
                     faults.end());
        if (ending) {
            // A fault without place (memory) goes last.
            const auto itPlace = ending->iLine == 0 ? faults.end()
                                                    : std::upper_bound(faults.begin(), faults.end(),
                                                                       *ending, boBefore);
            faults.insert(itPlace, std::move(*ending));
        }
    }

    // The offset of `p`, a place in the buffer; kiNowhere for a pointer elsewhere (pugixml keeps
    // empty names and values outside the buffer), which leaves the fault without a place.
    std::size_t iOffsetOf(const char* p) const {
        return boInside(p) ? static_cast<std::size_t>(p - m_pText) : kiNowhere;
    }

    bool boFail(const char* p, std::string sReason) {
        return boFailAtOffset(iOffsetOf(p), std::move(sReason));
    }

    // Records a fault that leaves the rest readable; true when the read goes on past it, as a
    // collecting one does.
    bool boGoOn(const char* p, std::string sReason) {
        vFaultAdd(iOffsetOf(p), std::move(sReason));
        return m_pFaults != nullptr;
    }

    bool boInside(const char* p) const { return p >= m_pText && p <= m_pText + m_iSize; }

    bool boGoOn(pugi::xml_node node, std::string sReason) {
        return boGoOn(pStartOf(node), std::move(sReason));
    }

    // Where a fault of `node` lies: its '<', or the first byte of its text.
    const char* pStartOf(pugi::xml_node node) const {
        switch (node.type()) {
            case pugi::node_element:
                return node.name() - 1;
            case pugi::node_pi:
            case pugi::node_declaration:
                return node.name() - 2;
            case pugi::node_comment:
                return node.value() - 4;
            case pugi::node_cdata:
                return node.value() - 9;
            case pugi::node_doctype: {
                // The value follows "<!DOCTYPE" and white space.
                const char* p = node.value();
                while (boInside(p) && p > m_pText && *p != '!') {
                    --p;
                }
                return p - 1;
            }
            default: {
                // Text: its first byte that is not white space.
                const char* p = node.value();
                while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
                    ++p;
                }
                return p;
            }
        }
    }

    bool boParseFailed(const pugi::xml_parse_result& result) {
        if (result.status == pugi::status_out_of_memory) {
            return boFailAtOffset(kiNowhere, kszReasonMemory);
        }
        const auto iOffset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0));
        if (result.status == pugi::status_bad_doctype) {
            // pugixml tells where it gave up on the declaration, which may be the end.
            const std::size_t iStart = std::string_view(m_pText, m_iSize).find("<!DOCTYPE");
            return boFailAtOffset(std::min(iStart, iOffset), kszReasonDoctype);
        }
        // Past the last byte of the document is the line break that the buffer adds.
        if (iOffset >= m_iSize) {
            return boFailAtOffset(m_iSize, kszReasonTruncated + m_tagReasons.sUnclosed);
        }
        if (result.status == pugi::status_end_element_mismatch &&
            iOffset == m_tagReasons.iMismatchAt) {
            return boFailAtOffset(iOffset, sParseReason(result.status) + m_tagReasons.sMismatch);
        }
        return boFailAtOffset(iOffset, sParseReason(result.status));
    }

    // Whether the document opens with a UTF-16 byte order mark, in either byte order.
    bool boUtf16Marked() const {
        return m_iSize >= 2 && (std::memcmp(m_pText, "\xFF\xFE", 2) == 0 ||
                                std::memcmp(m_pText, "\xFE\xFF", 2) == 0);
    }

    // Where the document proper starts: past a UTF-8 byte order mark, if there is one.
    std::size_t iContentStart() const {
        return m_iSize >= 3 && std::memcmp(m_pText, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    }

    // True when the document opens with an XML declaration, before anything else.
    bool boDeclarationOpens() const {
        const std::size_t iStart = iContentStart();
        if (m_iSize - iStart < 6) {
            return false;
        }
        const char* p = m_pText + iStart;
        return std::memcmp(p, "<?xml", 5) == 0 &&
               (p[5] == ' ' || p[5] == '\t' || p[5] == '\n' || p[5] == '\r');
    }

    // Format 1 carries no format attribute; a document may name it, or any format up to the
    // one this program reads. A newer format is refused as such, and ends even a collecting
    // read: what else the document holds is that format's own.
    bool boFormatCheck(pugi::xml_node rootElement) {
        const pugi::xml_attribute attribute = rootElement.attribute(kszFormat);
        if (!attribute) {
            return true;
        }
        const std::string_view sValue = attribute.value();
        if (sValue.empty() || !std::all_of(sValue.begin(), sValue.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
            return boGoOn(attribute.value(), kszReasonFormatValue);
        }
        std::uint64_t iFormat = 0;
        const bool boFits =
            std::from_chars(sValue.data(), sValue.data() + sValue.size(), iFormat).ec ==
            std::errc();
        if (boFits && iFormat >= 1 && iFormat <= static_cast<std::uint64_t>(kiFormat)) {
            return true;
        }
        if (boFits && iFormat == 0) {
            return boGoOn(attribute.value(), kszReasonFormatValue);
        }
        return boFail(attribute.value(), sNewerFormat(sValue));
    }

    // The three fields of an element, read from its attributes, which are decoded in place in
    // the buffer. A missing name or description is empty; the root may also name its format,
    // which boFormatCheck has seen to. False when the read ends at a fault; a collecting read
    // goes on with the next attribute, and `boIdRead` tells whether the id was read.
    bool boItemRead(pugi::xml_node element, Item& item, bool boRoot, bool& boIdRead) {
        std::string_view asFields[3];
        unsigned iSeen = 0;
        unsigned iRead = 0;
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            bool boBase64 = false;
            const int iField = iFieldOf(attribute.name(), boBase64);
            if (iField < 0) {
                if (boRoot && std::strcmp(attribute.name(), kszFormat) == 0) {
                    continue;
                }
                if (!boGoOn(attribute.name(),
                            std::string(kszReasonAttribute) + sQuoted(attribute.name()))) {
                    return false;
                }
                continue;
            }
            if ((iSeen & (1u << iField)) != 0) {
                // A field given both plain and in base64 counts as repeated.
                if (!boGoOn(attribute.name(),
                            std::string(kszReasonRepeated) + sQuoted(attribute.name()))) {
                    return false;
                }
                continue;
            }
            iSeen |= 1u << iField;
            // The value lies in our own buffer, parsed in place, so it may be written.
            char* pValue = const_cast<char*>(attribute.value());
            const char* pBad = pValue;
            std::size_t iLength = iValueDecodeInPlace(pValue, pBad);
            if (iLength == std::string_view::npos) {
                if (!boGoOn(pBad, *pBad == '<' ? kszReasonLess : kszReasonReference)) {
                    return false;
                }
                continue;
            }
            if (boBase64) {
                iLength = iBase64DecodeInPlace(pValue, iLength);
                if (iLength == std::string_view::npos) {
                    if (!boGoOn(pValue, std::string(kszReasonBase64) + sQuoted(attribute.name()))) {
                        return false;
                    }
                    continue;
                }
            }
            iRead |= 1u << iField;
            asFields[iField] = std::string_view(pValue, iLength);
        }
        if ((iSeen & 1u) == 0 && !boGoOn(element, kszReasonNoId)) {
            return false;
        }
        boIdRead = (iRead & 1u) != 0;
        item = Item(std::string(asFields[0]), std::string(asFields[1]), std::string(asFields[2]));
        return true;
    }

    // Adds the items below `rootElement` to `tree` in document order, without recursion and
    // never deeper than the limit. A collecting read goes on past an element it refuses: one
    // too deep with its next sibling, any other with its children, which then hang below a
    // node of their own outside the tree, so that siblings are still told apart by id.
    bool boChildrenRead(pugi::xml_node rootElement, Node& tree) {
        // The nodes of the open item elements, outermost first; the root is not among them.
        std::vector<Node*> ancestors;
        // The nodes of refused elements, while their children are read.
        std::deque<Node> outside;
        pugi::xml_node parentElement = rootElement;
        Node* pParent = &tree;
        pugi::xml_node element = rootElement.first_child();
        for (;;) {
            if (!element || element == m_unfinished) {
                if (ancestors.empty()) {
                    return true;
                }
                element = parentElement.next_sibling();
                parentElement = parentElement.parent();
                pParent = ancestors.back();
                ancestors.pop_back();
                continue;
            }
            if (element.type() != pugi::node_element) {
                if (const char* szFault = szOutsideFault(element)) {
                    if (!boGoOn(element, szFault)) {
                        return false;
                    }
                }
                element = element.next_sibling();
                continue;
            }
            // The depth of `element` below the root is ancestors.size() + 1.
            const bool boKnown = std::strcmp(element.name(), kszItem) == 0;
            if (boKnown && static_cast<int>(ancestors.size()) >= XmlDocument::kiDepthMax) {
                if (!boGoOn(element, kszReasonDepth)) {
                    return false;
                }
                element = element.next_sibling();
                continue;
            }
            Item item;
            bool boIdRead = false;
            if (!boKnown) {
                if (!boGoOn(element, std::string(kszReasonElement) + sQuoted(element.name()))) {
                    return false;
                }
            } else if (!boItemRead(element, item, false, boIdRead)) {
                return false;
            }
            Node* pChild = nullptr;
            if (boIdRead) {
                const Node::Children& siblings = pParent->childrenGet();
                if (!siblings.empty() && !(siblings.rbegin()->first < item.sIdGet()) &&
                    siblings.find(item.sIdGet()) != siblings.end()) {
                    if (!boGoOn(element, sTwinSiblings(item.sIdGet()))) {
                        return false;
                    }
                } else {
                    pChild = &pParent->nodeAdd(Node(std::move(item)));
                }
            }
            if (pugi::xml_node first = element.first_child()) {
                if (pChild == nullptr) {
                    pChild = &outside.emplace_back();
                }
                ancestors.push_back(pParent);
                parentElement = element;
                pParent = pChild;
                element = first;
            } else {
                element = element.next_sibling();
            }
        }
    }

    char* m_pText;
    std::size_t m_iSize;
    // Noted once the document takes the full way.
    std::optional<LineBreaks> m_lineBreaks;
    // What names the element left open in a document that ends too soon or at an end tag that
    // does not match.
    TagReasons m_tagReasons;
    XmlDocument::Fault& m_fault;
    ReadWay m_way;
    // The faults of a collecting read; null for a read that ends at its first fault.
    std::vector<XmlDocument::Fault>* m_pFaults;
    // The node that pugixml was building when it found the document not well-formed, which is
    // not judged; null when pugixml stopped elsewhere or parsed the whole document.
    pugi::xml_node m_unfinished;
    // Whether pugixml found the document not well-formed, and built only its start.
    bool m_boPartial = false;
    // Whether a fault ended the read.
    bool m_boEnded = false;
};

// Reads the stream whole and parses it, with or without a list of faults to collect.
bool boStreamRead(std::istream& stream, Node& tree, XmlDocument::Fault& fault,
                  std::uint64_t iSizeMax, ReadWay way, std::vector<XmlDocument::Fault>* pFaults) {
    fault = XmlDocument::Fault();
    if (auto* pOwned = dynamic_cast<DocumentStream*>(&stream); pOwned != nullptr && stream) {
        std::string sText = pOwned->sRestTake();
        if (sText.size() > iSizeMax) {
            fault.sReason = sTooLarge(iSizeMax);
            return false;
        }
        const std::size_t iSize = sText.size();
        // The byte to spare, in room the string usually has already.
        sText.push_back('\n');
        return Reader(sText.data(), iSize, fault, way, pFaults).boTreeBuild(tree);
    }
    StreamBuffer buffer;
    switch (buffer.slurp(stream, iSizeMax)) {
        case StreamBuffer::Result::iUnreadable:
            fault.sReason = kszReasonUnreadable;
            return false;
        case StreamBuffer::Result::iTooLarge:
            fault.sReason = sTooLarge(iSizeMax);
            return false;
        case StreamBuffer::Result::iRead:
            break;
    }
    return Reader(buffer.pData(), buffer.iSize(), fault, way, pFaults).boTreeBuild(tree);
}

}  // namespace

bool boStreamRead(std::istream& stream, Node& tree, XmlDocument::Fault& fault,
                  std::uint64_t iSizeMax, ReadWay way) {
    return boStreamRead(stream, tree, fault, iSizeMax, way, nullptr);
}

bool boStreamCheck(std::istream& stream, Node& tree, std::vector<XmlDocument::Fault>& faults,
                   std::uint64_t iSizeMax, ReadWay way) {
    faults.clear();
    XmlDocument::Fault fault;
    if (boStreamRead(stream, tree, fault, iSizeMax, way, &faults)) {
        return true;
    }
    if (faults.empty()) {
        // A stream that was not read at all: the one fault has no place.
        faults.push_back(std::move(fault));
    }
    return false;
}

}  // namespace qel::definition::xml
