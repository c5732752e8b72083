// Reading takes the whole stream into one buffer (the stream's own text, when it is a
// DocumentStream) and checks its characters in one pass. A document of the writer's plain shape
// then goes straight into the tree (XmlPlainReader), without a document object in between. Any
// other document, and any fault, takes the full way: pugixml parses it in place as a plain
// tokenizer (no escape, end-of-line or whitespace processing), decodes each attribute value in
// place and builds the tree in document order. The first fault ends the read; its place is told
// from the names and values that pugixml leaves in the buffer, and from the line breaks noted
// before pugixml overwrote any of them.

#include "Suite/DefinitionXml/XmlReader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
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

// One read of a buffer; the first check that fails records its fault and ends the read.
class Reader {
public:
    // `pText` holds `iSize` bytes of document and one more byte to spare.
    Reader(char* pText, std::size_t iSize, XmlDocument::Fault& fault, ReadWay way)
        : m_pText(pText), m_iSize(iSize), m_fault(fault), m_way(way) {}

    bool boDocumentRead(Node& tree) {
        const auto* pBytes = reinterpret_cast<const unsigned char*>(m_pText);
        const unsigned char* pBad = pXmlCharsFault(pBytes, pBytes + m_iSize);
        if (pBad == nullptr && m_way == ReadWay::iPlainFirst &&
            boPlainDocumentRead(m_pText, m_iSize, tree)) {
            return true;
        }
        // Any other way may end in a fault to be placed: the line feeds are noted while the text
        // is still whole.
        m_lineBreaks.emplace(m_pText, m_iSize);
        if (pBad != nullptr) {
            const bool boUtf8 =
                *pBad < 0x80 || str::utf8SequenceDecode(pBad, pBytes + m_iSize).boValid;
            return boFail(reinterpret_cast<const char*>(pBad),
                          boUtf8 ? kszReasonChar : kszReasonUtf8);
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
        if (!result) {
            return boParseFailed(result);
        }
        pugi::xml_node rootElement = document.find_child(
            [](pugi::xml_node node) { return node.type() == pugi::node_element; });
        // A document of a newer format is refused for its format, whatever else it holds.
        if (rootElement && std::strcmp(rootElement.name(), kszRoot) == 0 &&
            !boFormatCheck(rootElement)) {
            return false;
        }
        bool boFirst = true;
        for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
            if (node.type() == pugi::node_declaration) {
                if (!boFirst || !boDeclarationFirst) {
                    return boFail(node, kszReasonDeclarationPlace);
                }
                if (!boDeclarationValid(node)) {
                    return boFail(node, kszReasonDeclaration);
                }
            } else if (node.type() == pugi::node_element) {
                if (node != rootElement) {
                    return boFail(node, kszReasonSecondRoot);
                }
                if (std::strcmp(node.name(), kszRoot) != 0) {
                    return boFail(node, std::string(kszReasonRoot) + sQuoted(node.name()));
                }
            } else if (const char* szFault = szOutsideFault(node)) {
                return boFail(node, szFault);
            }
            boFirst = false;
        }
        if (!rootElement) {
            return boFail(m_pText + m_iSize, kszReasonNoRoot);
        }
        Item item;
        if (!boItemRead(rootElement, item, true)) {
            return false;
        }
        tree = Node(std::move(item));
        return boChildrenRead(rootElement, tree);
    }

private:
    // Records the fault at `iOffset` (kiNowhere for none); answers false, as the read ends here.
    bool boFailAtOffset(std::size_t iOffset, std::string sReason) {
        m_fault.sReason = std::move(sReason);
        if (iOffset != kiNowhere) {
            const TextPosition position = m_lineBreaks->positionOf(iOffset);
            m_fault.iLine = position.iLine;
            m_fault.iColumn = position.iColumn;
        }
        return false;
    }

    // The fault at `p`, a place in the buffer; a pointer elsewhere (pugixml keeps empty names
    // and values outside the buffer) leaves the fault without a place.
    bool boFail(const char* p, std::string sReason) {
        return boFailAtOffset(boInside(p) ? static_cast<std::size_t>(p - m_pText) : kiNowhere,
                              std::move(sReason));
    }

    bool boInside(const char* p) const { return p >= m_pText && p <= m_pText + m_iSize; }

    // The fault at the start of `node`: its '<', or the first byte of its text.
    bool boFail(pugi::xml_node node, std::string sReason) {
        switch (node.type()) {
            case pugi::node_element:
                return boFail(node.name() - 1, std::move(sReason));
            case pugi::node_pi:
            case pugi::node_declaration:
                return boFail(node.name() - 2, std::move(sReason));
            case pugi::node_comment:
                return boFail(node.value() - 4, std::move(sReason));
            case pugi::node_cdata:
                return boFail(node.value() - 9, std::move(sReason));
            case pugi::node_doctype: {
                // The value follows "<!DOCTYPE" and white space.
                const char* p = node.value();
                while (boInside(p) && p > m_pText && *p != '!') {
                    --p;
                }
                return boFail(p - 1, std::move(sReason));
            }
            default: {
                // Text: its first byte that is not white space.
                const char* p = node.value();
                while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
                    ++p;
                }
                return boFail(p, std::move(sReason));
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
            return boFailAtOffset(m_iSize, kszReasonTruncated);
        }
        return boFailAtOffset(iOffset, sParseReason(result.status));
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
    // one this program reads. A newer format is refused as such.
    bool boFormatCheck(pugi::xml_node rootElement) {
        const pugi::xml_attribute attribute = rootElement.attribute(kszFormat);
        if (!attribute) {
            return true;
        }
        const std::string_view sValue = attribute.value();
        if (sValue.empty() || !std::all_of(sValue.begin(), sValue.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
            return boFail(attribute.value(), kszReasonFormatValue);
        }
        std::uint64_t iFormat = 0;
        const bool boFits =
            std::from_chars(sValue.data(), sValue.data() + sValue.size(), iFormat).ec ==
            std::errc();
        if (boFits && iFormat >= 1 && iFormat <= static_cast<std::uint64_t>(kiFormat)) {
            return true;
        }
        if (boFits && iFormat == 0) {
            return boFail(attribute.value(), kszReasonFormatValue);
        }
        return boFail(attribute.value(), sNewerFormat(sValue));
    }

    // The three fields of an element, read from its attributes, which are decoded in place in
    // the buffer. A missing name or description is empty; the root may also name its format,
    // which boFormatCheck has seen to.
    bool boItemRead(pugi::xml_node element, Item& item, bool boRoot) {
        std::string_view asFields[3];
        unsigned iSeen = 0;
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            bool boBase64 = false;
            const int iField = iFieldOf(attribute.name(), boBase64);
            if (iField < 0) {
                if (boRoot && std::strcmp(attribute.name(), kszFormat) == 0) {
                    continue;
                }
                return boFail(attribute.name(),
                              std::string(kszReasonAttribute) + sQuoted(attribute.name()));
            }
            if ((iSeen & (1u << iField)) != 0) {
                // A field given both plain and in base64 counts as repeated.
                return boFail(attribute.name(),
                              std::string(kszReasonRepeated) + sQuoted(attribute.name()));
            }
            iSeen |= 1u << iField;
            // The value lies in our own buffer, parsed in place, so it may be written.
            char* pValue = const_cast<char*>(attribute.value());
            const char* pBad = pValue;
            std::size_t iLength = iValueDecodeInPlace(pValue, pBad);
            if (iLength == std::string_view::npos) {
                return boFail(pBad, *pBad == '<' ? kszReasonLess : kszReasonReference);
            }
            if (boBase64) {
                iLength = iBase64DecodeInPlace(pValue, iLength);
                if (iLength == std::string_view::npos) {
                    return boFail(pValue, std::string(kszReasonBase64) + sQuoted(attribute.name()));
                }
            }
            asFields[iField] = std::string_view(pValue, iLength);
        }
        if ((iSeen & 1u) == 0) {
            return boFail(element, kszReasonNoId);
        }
        item = Item(std::string(asFields[0]), std::string(asFields[1]), std::string(asFields[2]));
        return true;
    }

    // Adds the items below `rootElement` to `tree` in document order, without recursion and
    // never deeper than the limit.
    bool boChildrenRead(pugi::xml_node rootElement, Node& tree) {
        // The nodes of the open item elements, outermost first; the root is not among them.
        std::vector<Node*> ancestors;
        pugi::xml_node parentElement = rootElement;
        Node* pParent = &tree;
        pugi::xml_node element = rootElement.first_child();
        for (;;) {
            if (!element) {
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
                    return boFail(element, szFault);
                }
                element = element.next_sibling();
                continue;
            }
            if (std::strcmp(element.name(), kszItem) != 0) {
                return boFail(element, std::string(kszReasonElement) + sQuoted(element.name()));
            }
            // The depth of `element` below the root is ancestors.size() + 1.
            if (static_cast<int>(ancestors.size()) >= XmlDocument::iDepthMax) {
                return boFail(element, kszReasonDepth);
            }
            Item item;
            if (!boItemRead(element, item, false)) {
                return false;
            }
            const Node::Children& siblings = pParent->childrenGet();
            if (!siblings.empty() && !(siblings.rbegin()->first < item.sIdGet()) &&
                siblings.find(item.sIdGet()) != siblings.end()) {
                return boFail(element, kszReasonSibling);
            }
            Node& child = pParent->nodeAdd(Node(std::move(item)));
            if (pugi::xml_node first = element.first_child()) {
                ancestors.push_back(pParent);
                parentElement = element;
                pParent = &child;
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
    XmlDocument::Fault& m_fault;
    ReadWay m_way;
};

}  // namespace

bool boDocumentRead(std::istream& stream, Node& tree, XmlDocument::Fault& fault,
                    std::uint64_t iSizeMax, ReadWay way) {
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
        return Reader(sText.data(), iSize, fault, way).boDocumentRead(tree);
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
    return Reader(buffer.pData(), buffer.iSize(), fault, way).boDocumentRead(tree);
}

}  // namespace qel::definition::xml
