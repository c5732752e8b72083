#include "Suite/DefinitionXml/XmlPlainReader.h"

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

// One pass over a text; every check that fails ends it with false, leaving the rest to the
// full reader.
class PlainReader {
public:
    PlainReader(const char* pText, std::size_t iSize) : m_p(pText), m_pEnd(pText + iSize) {}

    bool boDocumentRead(Node& tree) {
        // The declaration as the writer gives it, or none.
        boLiteral(ksDeclaration.substr(0, ksDeclaration.size() - 1));
        vSpaceSkip();
        if (!boLiteral("<") || !boLiteral(kszRoot)) {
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
                if (!boLiteral(open.size() == 1 ? kszRoot : kszItem) || !boLiteral(">")) {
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
            if (!boLiteral(kszItem) ||
                open.size() > static_cast<std::size_t>(XmlDocument::iDepthMax)) {
                return false;
            }
            Item item;
            bool boEmpty = false;
            if (!boStartTagRest(item, boEmpty)) {
                return false;
            }
            Node& parent = *open.back();
            const Node::Children& siblings = parent.childrenGet();
            if (!siblings.empty() && !(siblings.rbegin()->first < item.sIdGet()) &&
                siblings.contains(item.sIdGet())) {
                return false;
            }
            Node& child = parent.nodeAdd(Node(std::move(item)));
            if (!boEmpty) {
                open.push_back(&child);
            }
        }
    }

    // The attributes of a start tag after its name, through its '>' or "/>"; `boEmpty` tells
    // which. Each attribute follows white space and is one of the three plain fields, given
    // once, with '=' right after its name; the id is required.
    bool boStartTagRest(Item& item, bool& boEmpty) {
        static constexpr std::string_view kasNames[] = {"id=", "name=", "description="};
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
            unsigned iField = 0;
            while (iField < 3 && !boLiteral(kasNames[iField])) {
                ++iField;
            }
            if (iField == 3 || (iSeen & (1u << iField)) != 0 || !boValueRead(asFields[iField])) {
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

    // A quoted value, decoded as XML decodes attribute values without a DTD.
    bool boValueRead(std::string& sValue) {
        if (m_p == m_pEnd || (*m_p != '"' && *m_p != '\'')) {
            return false;
        }
        const char cQuote = *m_p++;
        const auto* pQuote = static_cast<const char*>(
            std::memchr(m_p, cQuote, static_cast<std::size_t>(m_pEnd - m_p)));
        if (pQuote == nullptr) {
            return false;
        }
        const char* pStart = m_p;
        m_p = pQuote + 1;
        const char* p = pStart;
        while (p < pQuote && !kaValueSpecial[static_cast<unsigned char>(*p)]) {
            ++p;
        }
        sValue.assign(pStart, pQuote);
        if (p == pQuote) {
            return true;
        }
        // The decoder works in place on a text that ends in a terminator, as the string's does.
        const char* pFault = nullptr;
        const std::size_t iLength = iValueDecodeInPlace(sValue.data(), pFault);
        if (iLength == std::string_view::npos) {
            return false;
        }
        sValue.resize(iLength);
        return true;
    }

    const char* m_p;
    const char* m_pEnd;
};

}  // namespace

bool boPlainDocumentRead(const char* pText, std::size_t iSize, Node& tree) {
    return PlainReader(pText, iSize).boDocumentRead(tree);
}

}  // namespace qel::definition::xml
