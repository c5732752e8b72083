#include "Suite/DefinitionXml/XmlPlainReader.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Interfaces/XmlDocument.h"
#include "Suite/DefinitionXml/FieldDecoder.h"
#include "Suite/DefinitionXml/XmlLayout.h"

namespace qel::definition::xml {
namespace {

bool boSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr std::string_view ksRoot = kszRoot;
constexpr std::string_view ksItem = kszItem;

// The bytes that end the plain run of a value quoted with `cQuote`: the quote and the bytes that
// need decoding.
constexpr std::array<bool, 256> aValueStops(char cQuote) {
    std::array<bool, 256> stops = kaValueSpecial;
    stops[static_cast<unsigned char>(cQuote)] = true;
    return stops;
}
constexpr std::array<bool, 256> kaDoubleQuoted = aValueStops('"');
constexpr std::array<bool, 256> kaSingleQuoted = aValueStops('\'');

// Sixteen bytes at a time, through the compiler's vector extension.
using Block = unsigned char __attribute__((vector_size(16)));

// The first byte in [p, pEnd) that ends the plain run of a value quoted with `cQuote`, or pEnd.
// The text passed the character check, so its only bytes below 0x20 are TAB, LF and CR, which
// stop the run like the quote, '&' and '<'.
const char* pRunEnd(const char* p, const char* pEnd, char cQuote) {
    if constexpr (std::endian::native == std::endian::little) {
        const auto iQuote = static_cast<unsigned char>(cQuote);
        while (pEnd - p >= static_cast<std::ptrdiff_t>(sizeof(Block))) {
            Block block;
            std::memcpy(&block, p, sizeof block);
            const auto stops = (block == iQuote) | (block == '&') | (block == '<') | (block < 0x20);
            std::uint64_t aiHalves[2];
            std::memcpy(aiHalves, &stops, sizeof aiHalves);
            if (aiHalves[0] != 0) {
                return p + std::countr_zero(aiHalves[0]) / 8;
            }
            if (aiHalves[1] != 0) {
                return p + 8 + std::countr_zero(aiHalves[1]) / 8;
            }
            p += sizeof(Block);
        }
    }
    const std::array<bool, 256>& aStops = cQuote == '"' ? kaDoubleQuoted : kaSingleQuoted;
    while (p < pEnd && !aStops[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    return p;
}

// One pass over a text; every check that fails ends it with false, leaving the rest to the
// full reader.
class PlainReader {
public:
    PlainReader(const char* pText, std::size_t iSize) : m_p(pText), m_pEnd(pText + iSize) {}

    bool boTreeBuild(Node& tree) {
        // The declaration as the writer gives it, or none.
        boLiteral(ksDeclaration.substr(0, ksDeclaration.size() - 1));
        vSpaceSkip();
        if (!boLiteral("<") || !boLiteral(ksRoot)) {
            return false;
        }
        Item item;
        bool boEmpty = false;
        if (!boStartTagRest(item, boEmpty)) {
            return false;
        }
        Node root(std::move(item));
        if (!boEmpty && !boChildrenRead(root)) {
            return false;
        }
        vSpaceSkip();
        if (m_p != m_pEnd) {
            return false;
        }
        tree = std::move(root);
        return true;
    }

private:
    void vSpaceSkip() {
        while (m_p < m_pEnd && boSpace(*m_p)) {
            ++m_p;
        }
    }

    bool boLiteral(std::string_view s) {
        if (static_cast<std::size_t>(m_pEnd - m_p) < s.size() ||
            std::memcmp(m_p, s.data(), s.size()) != 0) {
            return false;
        }
        m_p += s.size();
        return true;
    }

    // The elements inside the root, in document order, up to the root's end tag.
    bool boChildrenRead(Node& root) {
        // The open elements, the root first.
        std::vector<Node*> open{&root};
        for (;;) {
            vSpaceSkip();
            if (m_pEnd - m_p < 2 || *m_p != '<') {
                return false;
            }
            if (m_p[1] == '/') {
                m_p += 2;
                if (!boLiteral(open.size() == 1 ? ksRoot : ksItem) || !boLiteral(">")) {
                    return false;
                }
                open.pop_back();
                if (open.empty()) {
                    return true;
                }
                continue;
            }
            ++m_p;
            // The new element lies open.size() below the root.
            if (!boLiteral(ksItem) ||
                open.size() > static_cast<std::size_t>(XmlDocument::kiDepthMax)) {
                return false;
            }
            Item item;
            bool boEmpty = false;
            if (!boStartTagRest(item, boEmpty)) {
                return false;
            }
            Node& parent = *open.back();
            const std::size_t iSiblings = parent.childrenGet().size();
            Node& child = parent.nodeAdd(Node(std::move(item)));
            // A second sibling of one id took the first one's place: the tree is dropped, and
            // the full reader tells the fault.
            if (parent.childrenGet().size() == iSiblings) {
                return false;
            }
            if (!boEmpty) {
                open.push_back(&child);
            }
        }
    }

    // The attributes of a start tag after its name, through its '>' or "/>"; `boEmpty` tells
    // which. Each attribute follows white space and is one of the three plain fields, given
    // once, with '=' right after its name; the id is required.
    bool boStartTagRest(Item& item, bool& boEmpty) {
        std::string asFields[3];
        unsigned iSeen = 0;
        for (;;) {
            const char* pBefore = m_p;
            vSpaceSkip();
            if (m_p == m_pEnd) {
                return false;
            }
            if (*m_p == '>' || *m_p == '/') {
                boEmpty = *m_p == '/';
                if (!boLiteral(boEmpty ? "/>" : ">")) {
                    return false;
                }
                break;
            }
            if (m_p == pBefore) {
                return false;
            }
            const int iField = iFieldNameRead();
            if (iField < 0 || (iSeen & (1u << iField)) != 0 || !boValueRead(asFields[iField])) {
                return false;
            }
            iSeen |= 1u << iField;
        }
        if ((iSeen & 1u) == 0) {
            return false;
        }
        item = Item(std::move(asFields[0]), std::move(asFields[1]), std::move(asFields[2]));
        return true;
    }

    // The field that the attribute name here carries, with the '=' after it taken; -1 for any
    // other name, or for white space before the '='.
    int iFieldNameRead() {
        switch (*m_p) {
            case 'i':
                return boLiteral("id=") ? 0 : -1;
            case 'n':
                return boLiteral("name=") ? 1 : -1;
            case 'd':
                return boLiteral("description=") ? 2 : -1;
            default:
                return -1;
        }
    }

    // A quoted value, decoded as XML decodes attribute values without a DTD.
    bool boValueRead(std::string& sValue) {
        if (m_p == m_pEnd || (*m_p != '"' && *m_p != '\'')) {
            return false;
        }
        const char cQuote = *m_p++;
        const char* pStart = m_p;
        const char* p = pRunEnd(pStart, m_pEnd, cQuote);
        // Made whole rather than assigned, so that each string holds exactly its bytes: an
        // assignment to an empty string would round its room up to twice the inline capacity.
        if (p < m_pEnd && *p == cQuote) {
            sValue = std::string(pStart, p);
            m_p = p + 1;
            return true;
        }
        const auto* pQuote =
            static_cast<const char*>(std::memchr(p, cQuote, static_cast<std::size_t>(m_pEnd - p)));
        if (pQuote == nullptr) {
            return false;
        }
        m_p = pQuote + 1;
        // The decoder works in place on a text that ends in a terminator, as a string's does.
        std::string sRaw(pStart, pQuote);
        const char* pFault = nullptr;
        const std::size_t iLength = iValueDecodeInPlace(sRaw.data(), pFault);
        if (iLength == std::string_view::npos) {
            return false;
        }
        sValue = std::string(sRaw.data(), iLength);
        return true;
    }

    const char* m_p;
    const char* m_pEnd;
};

}  // namespace

bool boPlainDocumentRead(const char* pText, std::size_t iSize, Node& tree) {
    return PlainReader(pText, iSize).boTreeBuild(tree);
}

}  // namespace qel::definition::xml
