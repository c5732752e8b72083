// The level document: one definition tree as an XML 1.0 document. docs/DocumentFormat.md
// describes the format for users of the files; this file keeps to it.
//
// Layout:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <definition id=".." name=".." description="..">
//     <item id=".." name=".." description="..">
//       <item .../>
//     </item>
//   </definition>
// A field whose bytes are strict UTF-8 made only of XML 1.0 characters is written as the plain
// attribute; any other goes as base64 in `id_b64`, `name_b64` or `description_b64`.
//
// Writing serialises straight from the tree, with no DOM: one walk to check the depth and guess
// the size, then one pass over each field that checks and escapes it together, into blocks that
// go to the stream as they fill (or into one string for the atomic file replacement). pugixml
// would first copy every string into its own nodes and then walk them again to escape them.
// Reading takes the whole stream into one buffer, checks its characters in one pass, lets
// pugixml parse it in place as a plain tokenizer (no escape, end-of-line or whitespace
// processing), decodes each attribute value in place and builds the tree in document order.

#include "Interfaces/XmlDocument.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/FileSystem.h"
#include "Libraries/Definition/Node.h"

namespace qel::definition {
namespace {

constexpr std::string_view ksDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* kszRoot = "definition";
constexpr const char* kszItem = "item";
// Indentation is two spaces a level down to this depth; deeper lines are indented like it, so
// that the size of a document grows linearly with its depth.
constexpr int kiIndentLevelsMax = 16;

// ---------------------------------------------------------------------------------------------
// Characters

// The length of the UTF-8 sequence for one character from U+0080 on at `p` (which holds a byte
// from 0x80 up), or 0 when it is not strict UTF-8 (overlong, a surrogate, past U+10FFFF,
// truncated) or not an XML 1.0 character (U+FFFE, U+FFFF).
inline int iSequenceLength(const unsigned char* p, const unsigned char* pEnd) {
    const unsigned c = *p;
    if (c < 0xC2) {  // A continuation byte, or the lead of an overlong two-byte form.
        return 0;
    }
    if (c < 0xE0) {
        return pEnd - p >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
    }
    if (c < 0xF0) {
        if (pEnd - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) {
            return 0;
        }
        const unsigned c1 = p[1];
        if ((c == 0xE0 && c1 < 0xA0) ||                   // overlong
            (c == 0xED && c1 >= 0xA0) ||                  // surrogate
            (c == 0xEF && c1 == 0xBF && p[2] >= 0xBE)) {  // U+FFFE, U+FFFF
            return 0;
        }
        return 3;
    }
    if (c < 0xF5) {
        if (pEnd - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 ||
            (p[3] & 0xC0) != 0x80) {
            return 0;
        }
        const unsigned c1 = p[1];
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) {  // overlong, > U+10FFFF
            return 0;
        }
        return 4;
    }
    return 0;
}

// True when [p, pEnd) is strict UTF-8 and every character is an XML 1.0 Char: TAB, LF, CR,
// U+0020-U+D7FF, U+E000-U+FFFD or U+10000-U+10FFFF.
bool boXmlChars(const unsigned char* p, const unsigned char* pEnd) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
    while (p < pEnd) {
        // Eight ASCII bytes at a time, as long as none is a control character.
        while (pEnd - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if ((w & kHigh) != 0 || ((w - kSpaces) & ~w & kHigh) != 0) {
                break;
            }
            p += 8;
        }
        if (p == pEnd) {
            break;
        }
        const unsigned c = *p;
        if (c < 0x80) {
            if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) {
                return false;
            }
            ++p;
            continue;
        }
        const int iLength = iSequenceLength(p, pEnd);
        if (iLength == 0) {
            return false;
        }
        p += iLength;
    }
    return true;
}

bool boXmlChar(std::uint32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// ---------------------------------------------------------------------------------------------
// Base64, the standard alphabet with padding

constexpr char kacBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> kaBase64Values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(0xFF);
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(kacBase64[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}();

void vBase64Append(std::string& out, std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size();
    const std::size_t iStart = out.size();
    out.resize(iStart + (n + 2) / 3 * 4);
    char* q = out.data() + iStart;
    for (; n >= 3; n -= 3, p += 3) {
        const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        *q++ = kacBase64[v >> 18];
        *q++ = kacBase64[(v >> 12) & 0x3F];
        *q++ = kacBase64[(v >> 6) & 0x3F];
        *q++ = kacBase64[v & 0x3F];
    }
    if (n > 0) {
        const std::uint32_t v =
            (std::uint32_t{p[0]} << 16) | (n == 2 ? std::uint32_t{p[1]} << 8 : 0);
        *q++ = kacBase64[v >> 18];
        *q++ = kacBase64[(v >> 12) & 0x3F];
        *q++ = n == 2 ? kacBase64[(v >> 6) & 0x3F] : '=';
        *q++ = '=';
    }
}

// Decodes the `iSize` characters at `p` in place; answers the length of the bytes, or npos.
// Only the canonical form is accepted: a multiple of four characters of the alphabet, padding
// only at the end, and zero in the bits that padding leaves unused.
std::size_t iBase64DecodeInPlace(char* const pData, const std::size_t iSize) {
    if (iSize % 4 != 0) {
        return std::string_view::npos;
    }
    std::size_t iPad = 0;
    if (iSize > 0 && pData[iSize - 1] == '=') {
        iPad = pData[iSize - 2] == '=' ? 2 : 1;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(pData);
    char* q = pData;
    const std::size_t iFull = iSize / 4 - (iPad > 0 ? 1 : 0);
    for (std::size_t i = 0; i < iFull; ++i, p += 4) {
        const std::uint32_t a = kaBase64Values[p[0]], b = kaBase64Values[p[1]],
                            c = kaBase64Values[p[2]], d = kaBase64Values[p[3]];
        if ((a | b | c | d) > 63) {
            return std::string_view::npos;
        }
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        *q++ = static_cast<char>(v >> 16);
        *q++ = static_cast<char>((v >> 8) & 0xFF);
        *q++ = static_cast<char>(v & 0xFF);
    }
    if (iPad > 0) {
        const std::uint32_t a = kaBase64Values[p[0]], b = kaBase64Values[p[1]];
        const std::uint32_t c = iPad == 1 ? kaBase64Values[p[2]] : 0;
        if ((a | b | c) > 63 || (iPad == 2 ? (b & 0x0F) != 0 : (c & 0x03) != 0)) {
            return std::string_view::npos;
        }
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6);
        *q++ = static_cast<char>(v >> 16);
        if (iPad == 1) {
            *q++ = static_cast<char>((v >> 8) & 0xFF);
        }
    }
    return static_cast<std::size_t>(q - pData);
}

// ---------------------------------------------------------------------------------------------
// Writing

// How a byte of a field goes into a plain attribute value.
enum ByteClass : std::uint8_t { kCopied, kEscaped, kForbidden, kMultibyte };

constexpr std::array<ByteClass, 256> kaByteClasses = [] {
    std::array<ByteClass, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        classes[c] = c >= 0x80 ? kMultibyte : c < 0x20 ? kForbidden : kCopied;
    }
    for (unsigned char c : {'<', '&', '"', '>', '\t', '\n', '\r'}) {
        classes[c] = kEscaped;
    }
    return classes;
}();

std::string_view sEscape(char c) {
    switch (c) {
        case '<':
            return "&lt;";
        case '&':
            return "&amp;";
        case '"':
            return "&quot;";
        case '>':
            return "&gt;";
        case '\t':
            return "&#9;";
        case '\n':
            return "&#10;";
        default:
            return "&#13;";
    }
}

// Appends `s` as the escaped text of a plain attribute value, checking it on the way. False,
// with `out` as it was, when `s` is not strict UTF-8 made of XML 1.0 characters.
bool boPlainAppend(std::string& out, std::string_view s) {
    const std::size_t iMark = out.size();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const pEnd = p + s.size();
    while (p < pEnd) {
        const auto* pRun = p;
        for (;;) {
            while (p < pEnd && kaByteClasses[*p] == kCopied) {
                ++p;
            }
            if (p == pEnd || kaByteClasses[*p] != kMultibyte) {
                break;
            }
            const int iLength = iSequenceLength(p, pEnd);
            if (iLength == 0) {
                out.resize(iMark);
                return false;
            }
            p += iLength;
        }
        out.append(reinterpret_cast<const char*>(pRun), static_cast<std::size_t>(p - pRun));
        if (p == pEnd) {
            break;
        }
        if (kaByteClasses[*p] == kForbidden) {
            out.resize(iMark);
            return false;
        }
        out += sEscape(static_cast<char>(*p++));
    }
    return true;
}

void vFieldAppend(std::string& out, std::string_view sAttribute, std::string_view sValue) {
    const std::size_t iMark = out.size();
    out += ' ';
    out += sAttribute;
    out += "=\"";
    if (!boPlainAppend(out, sValue)) {
        out.resize(iMark);
        out += ' ';
        out += sAttribute;
        out += "_b64=\"";
        vBase64Append(out, sValue);
    }
    out += '"';
}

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

using Iterator = Node::Children::const_iterator;

// Walks the tree without recursion: false when it is deeper than a reader accepts, else true
// with a close guess at the size of its document in `iSize`.
bool boTreeMeasure(const Node& root, std::size_t& iSize) {
    constexpr std::size_t kiMarkup = sizeof("<item id=\"\" name=\"\" description=\"\"/>\n");
    const auto iFields = [](const Item& item) {
        return item.sIdGet().size() + item.sNameGet().size() + item.sDescriptionGet().size();
    };
    iSize = ksDeclaration.size() + 2 * kiMarkup + iFields(root.itemGet());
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
        iSize += kiMarkup + static_cast<std::size_t>(iIndent(iDepth)) + iFields(child.itemGet());
        if (!child.childrenGet().empty()) {
            if (iDepth + 1 > XmlDocument::iDepthMax) {
                return false;
            }
            iSize += kiMarkup + static_cast<std::size_t>(iIndent(iDepth));
            stack.emplace_back(child.childrenGet().begin(), child.childrenGet().end());
        }
    }
    return true;
}

// Serialises a tree that boTreeMeasure accepted into `out`, without recursion. `vFlush(out)` is
// called between elements and may take what `out` holds.
template <class Flush>
void vSerialise(const Node& root, std::string& out, Flush vFlush) {
    out += ksDeclaration;
    vStartTagAppend(out, 0, kszRoot, root.itemGet());
    if (root.childrenGet().empty()) {
        out += "/>\n";
        return;
    }
    out += ">\n";
    // The children still to write of each open element; the depth of those children is the
    // size of the stack.
    std::vector<std::pair<Iterator, Iterator>> stack;
    stack.emplace_back(root.childrenGet().begin(), root.childrenGet().end());
    while (!stack.empty()) {
        vFlush(out);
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
}

// ---------------------------------------------------------------------------------------------
// Reading

// The whole content of a stream, in one buffer that pugixml may parse in place, with at least
// one byte to spare after it.
struct Buffer {
    std::unique_ptr<char[]> pData;
    std::size_t iSize = 0;
};

bool boStreamSlurp(std::istream& stream, Buffer& buffer) {
    if (!stream) {
        return false;
    }
    std::streambuf* pStreambuf = stream.rdbuf();
    if (pStreambuf == nullptr) {
        return false;
    }
    // The size of what remains, when the stream can tell it; one more byte shows the end.
    std::size_t iCapacity = 64 * 1024;
    const std::streampos posFailed(std::streamoff(-1));
    const std::streampos posHere = pStreambuf->pubseekoff(0, std::ios::cur, std::ios::in);
    if (posHere != posFailed) {
        const std::streampos posEnd = pStreambuf->pubseekoff(0, std::ios::end, std::ios::in);
        if (pStreambuf->pubseekpos(posHere, std::ios::in) != posHere) {
            return false;
        }
        if (posEnd != posFailed && posEnd >= posHere) {
            iCapacity = static_cast<std::size_t>(posEnd - posHere) + 1;
        }
    }
    buffer.pData = std::make_unique_for_overwrite<char[]>(iCapacity);
    buffer.iSize = 0;
    for (;;) {
        const std::streamsize iRead =
            pStreambuf->sgetn(buffer.pData.get() + buffer.iSize,
                              static_cast<std::streamsize>(iCapacity - buffer.iSize));
        buffer.iSize += static_cast<std::size_t>(std::max<std::streamsize>(iRead, 0));
        if (buffer.iSize < iCapacity) {
            break;
        }
        iCapacity *= 2;
        auto pGrown = std::make_unique_for_overwrite<char[]>(iCapacity);
        std::memcpy(pGrown.get(), buffer.pData.get(), buffer.iSize);
        buffer.pData = std::move(pGrown);
    }
    return true;
}

// Where the document proper starts: past a UTF-8 byte order mark, if there is one.
std::size_t iContentStart(const Buffer& buffer) {
    return buffer.iSize >= 3 && std::memcmp(buffer.pData.get(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// True when the document opens with an XML declaration, before anything else.
bool boDeclarationOpens(const Buffer& buffer) {
    const std::size_t iStart = iContentStart(buffer);
    if (buffer.iSize - iStart < 6) {
        return false;
    }
    const char* p = buffer.pData.get() + iStart;
    return std::memcmp(p, "<?xml", 5) == 0 &&
           (p[5] == ' ' || p[5] == '\t' || p[5] == '\n' || p[5] == '\r');
}

bool boAsciiEqualCaseless(const char* sz, const char* szLower) {
    for (; *sz != 0 && *szLower != 0; ++sz, ++szLower) {
        char c = *sz;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != *szLower) {
            return false;
        }
    }
    return *sz == 0 && *szLower == 0;
}

// version="1.0", then optionally encoding="UTF-8" (any case), then optionally standalone.
bool boDeclarationValid(pugi::xml_node declaration) {
    pugi::xml_attribute attribute = declaration.first_attribute();
    if (!attribute || std::strcmp(attribute.name(), "version") != 0 ||
        std::strcmp(attribute.value(), "1.0") != 0) {
        return false;
    }
    attribute = attribute.next_attribute();
    if (attribute && std::strcmp(attribute.name(), "encoding") == 0) {
        if (!boAsciiEqualCaseless(attribute.value(), "utf-8")) {
            return false;
        }
        attribute = attribute.next_attribute();
    }
    if (attribute && std::strcmp(attribute.name(), "standalone") == 0) {
        if (std::strcmp(attribute.value(), "yes") != 0 &&
            std::strcmp(attribute.value(), "no") != 0) {
            return false;
        }
        attribute = attribute.next_attribute();
    }
    return !attribute;
}

// The bytes of a raw attribute value that need more than a copy: the terminator, '&', '<', and
// the white space that XML turns into spaces.
constexpr std::array<bool, 256> kaValueSpecial = [] {
    std::array<bool, 256> special{};
    for (unsigned char c : {'\0', '&', '<', '\t', '\n', '\r'}) {
        special[c] = true;
    }
    return special;
}();

// Decodes the character or entity reference after the '&' at `p`, writing its UTF-8 at `q`,
// which is never past `p`. Answers the position after the reference and advances `q`; null when
// it is not a reference that XML 1.0 defines without a DTD, or names a character that XML 1.0
// forbids. The value ends in a terminator, which ends every comparison at the latest.
char* pReferenceDecode(char* p, char*& q) {
    ++p;
    if (*p == '#') {
        ++p;
        const bool boHex = *p == 'x';
        if (boHex) {
            ++p;
        }
        std::uint32_t c = 0;
        const char* pDigits = p;
        for (;; ++p) {
            unsigned iDigit;
            if (*p >= '0' && *p <= '9') {
                iDigit = static_cast<unsigned>(*p - '0');
            } else if (boHex && *p >= 'a' && *p <= 'f') {
                iDigit = static_cast<unsigned>(*p - 'a' + 10);
            } else if (boHex && *p >= 'A' && *p <= 'F') {
                iDigit = static_cast<unsigned>(*p - 'A' + 10);
            } else {
                break;
            }
            // Past U+10FFFF the value stays out of range without overflowing.
            c = std::min<std::uint32_t>(c * (boHex ? 16 : 10) + iDigit, 0x110000);
        }
        if (p == pDigits || *p != ';' || !boXmlChar(c)) {
            return nullptr;
        }
        // "&#N;" takes at least four bytes, and each digit more than a character needs in
        // UTF-8 is one more: the output never overtakes the input.
        if (c < 0x80) {
            *q++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *q++ = static_cast<char>(0xC0 | (c >> 6));
            *q++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *q++ = static_cast<char>(0xE0 | (c >> 12));
            *q++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *q++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *q++ = static_cast<char>(0xF0 | (c >> 18));
            *q++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *q++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *q++ = static_cast<char>(0x80 | (c & 0x3F));
        }
        return p + 1;
    }
    switch (*p) {
        case 'l':
            if (p[1] == 't' && p[2] == ';') {
                *q++ = '<';
                return p + 3;
            }
            break;
        case 'g':
            if (p[1] == 't' && p[2] == ';') {
                *q++ = '>';
                return p + 3;
            }
            break;
        case 'a':
            if (p[1] == 'm' && p[2] == 'p' && p[3] == ';') {
                *q++ = '&';
                return p + 4;
            }
            if (p[1] == 'p' && p[2] == 'o' && p[3] == 's' && p[4] == ';') {
                *q++ = '\'';
                return p + 5;
            }
            break;
        case 'q':
            if (p[1] == 'u' && p[2] == 'o' && p[3] == 't' && p[4] == ';') {
                *q++ = '"';
                return p + 5;
            }
            break;
        default:
            break;
    }
    return nullptr;
}

// Decodes a raw attribute value in place, as XML 1.0 does without a DTD: references replaced,
// each TAB, LF, CR or CR LF turned into one space. Answers the decoded length, or npos on a '<'
// or a reference that is not well-formed.
std::size_t iValueDecodeInPlace(char* const pValue) {
    char* p = pValue;
    while (!kaValueSpecial[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    char* q = p;
    for (;;) {
        switch (*p) {
            case '\0':
                return static_cast<std::size_t>(q - pValue);
            case '<':
                return std::string_view::npos;
            case '&':
                p = pReferenceDecode(p, q);
                if (p == nullptr) {
                    return std::string_view::npos;
                }
                break;
            case '\r':
                ++p;
                if (*p == '\n') {
                    ++p;
                }
                *q++ = ' ';
                break;
            default:  // TAB, LF
                ++p;
                *q++ = ' ';
                break;
        }
        while (!kaValueSpecial[static_cast<unsigned char>(*p)]) {
            *q++ = *p++;
        }
    }
}

// Which field an attribute holds: 0 id, 1 name, 2 description, or -1 for no field; and whether
// in base64.
int iFieldOf(const char* szName, bool& boBase64) {
    int iField;
    std::size_t iLength;
    switch (szName[0]) {
        case 'i':
            iField = 0;
            iLength = 2;
            break;
        case 'n':
            iField = 1;
            iLength = 4;
            break;
        case 'd':
            iField = 2;
            iLength = 11;
            break;
        default:
            return -1;
    }
    static constexpr std::string_view kasNames[] = {"id", "name", "description"};
    // Stops at the terminator of a shorter name.
    if (std::strncmp(szName + 1, kasNames[iField].data() + 1, iLength - 1) != 0) {
        return -1;
    }
    const char* szRest = szName + iLength;
    if (szRest[0] == '\0') {
        boBase64 = false;
        return iField;
    }
    if (szRest[0] == '_' && szRest[1] == 'b' && szRest[2] == '6' && szRest[3] == '4' &&
        szRest[4] == '\0') {
        boBase64 = true;
        return iField;
    }
    return -1;
}

// The three fields of an element, read from its attributes, which are decoded in place in the
// buffer that pugixml parsed. False on an unknown or repeated attribute (a field given both
// plain and in base64 counts as repeated), a value that does not decode, or a missing id; a
// missing name or description is empty.
bool boItemRead(pugi::xml_node element, Item& item) {
    std::string_view asFields[3];
    unsigned iSeen = 0;
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        bool boBase64 = false;
        const int iField = iFieldOf(attribute.name(), boBase64);
        if (iField < 0 || (iSeen & (1u << iField)) != 0) {
            return false;
        }
        iSeen |= 1u << iField;
        // The value lies in our own buffer, parsed in place, so it may be written.
        char* pValue = const_cast<char*>(attribute.value());
        std::size_t iLength = iValueDecodeInPlace(pValue);
        if (iLength == std::string_view::npos ||
            (boBase64 &&
             (iLength = iBase64DecodeInPlace(pValue, iLength)) == std::string_view::npos)) {
            return false;
        }
        asFields[iField] = std::string_view(pValue, iLength);
    }
    if ((iSeen & 1u) == 0) {
        return false;
    }
    item = Item(std::string(asFields[0]), std::string(asFields[1]), std::string(asFields[2]));
    return true;
}

// True for a comment or a processing instruction, which a document may hold anywhere outside
// tags; `boValid` tells whether it is well-formed where pugixml does not check: a comment holds
// no "--" and does not end in '-', and no processing instruction is named "xml" in any case
// (the declaration, which has that name, is a node of its own kind). The name of a processing
// instruction must also be ASCII, as the XML parsers of every edition agree on those names.
bool boIgnorable(pugi::xml_node node, bool& boValid) {
    if (node.type() == pugi::node_comment) {
        const std::string_view sText = node.value();
        boValid =
            sText.find("--") == std::string_view::npos && (sText.empty() || sText.back() != '-');
        return true;
    }
    if (node.type() == pugi::node_pi) {
        const std::string_view sName = node.name();
        boValid = !boAsciiEqualCaseless(sName.data(), "xml") &&
                  std::all_of(sName.begin(), sName.end(),
                              [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        return true;
    }
    return false;
}

bool boIsElement(pugi::xml_node node, const char* szName) {
    return node.type() == pugi::node_element && std::strcmp(node.name(), szName) == 0;
}

// Adds the items below `rootElement` to `tree` in document order, without recursion and never
// deeper than the limit. False on anything but an item element, or a repeated sibling id.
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
        if (bool boValid; boIgnorable(element, boValid)) {
            if (!boValid) {
                return false;
            }
            element = element.next_sibling();
            continue;
        }
        // The depth of `element` below the root is ancestors.size() + 1.
        if (!boIsElement(element, kszItem) ||
            static_cast<int>(ancestors.size()) >= XmlDocument::iDepthMax) {
            return false;
        }
        Item item;
        if (!boItemRead(element, item)) {
            return false;
        }
        const Node::Children& siblings = pParent->childrenGet();
        if (!siblings.empty() && !(siblings.rbegin()->first < item.sIdGet()) &&
            siblings.find(item.sIdGet()) != siblings.end()) {
            return false;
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

bool boDocumentRead(std::istream& stream, Node& tree) {
    Buffer buffer;
    if (!boStreamSlurp(stream, buffer)) {
        return false;
    }
    const auto* pBytes = reinterpret_cast<const unsigned char*>(buffer.pData.get());
    if (!boXmlChars(pBytes, pBytes + buffer.iSize)) {
        return false;
    }
    const bool boDeclarationFirst = boDeclarationOpens(buffer);
    // pugixml as a tokenizer: values are decoded here, and every kind of node is kept, so that
    // comments and processing instructions are checked and everything else can be refused.
    constexpr unsigned kiOptions = pugi::parse_fragment | pugi::parse_declaration |
                                   pugi::parse_doctype | pugi::parse_cdata | pugi::parse_pi |
                                   pugi::parse_comments;
    // Parsing in place, pugixml takes the last byte for the end of the markup without looking
    // at it; a line break after the document, in the byte that the buffer keeps spare, lets it
    // see every byte of the document.
    buffer.pData[buffer.iSize] = '\n';
    pugi::xml_document document;
    if (!document.load_buffer_inplace(buffer.pData.get(), buffer.iSize + 1, kiOptions,
                                      pugi::encoding_utf8)) {
        return false;
    }
    pugi::xml_node rootElement;
    bool boFirst = true;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_declaration) {
            if (!boFirst || !boDeclarationFirst || !boDeclarationValid(node)) {
                return false;
            }
        } else if (node.type() == pugi::node_element) {
            if (rootElement || std::strcmp(node.name(), kszRoot) != 0) {
                return false;
            }
            rootElement = node;
        } else if (bool boValid; !boIgnorable(node, boValid) || !boValid) {
            return false;  // Text, CDATA, a document type declaration, or a bad comment or PI.
        }
        boFirst = false;
    }
    Item item;
    if (!rootElement || !boItemRead(rootElement, item)) {
        return false;
    }
    tree = Node(std::move(item));
    return boChildrenRead(rootElement, tree);
}

}  // namespace

bool XmlDocument::boRead(std::istream& stream) {
    Node tree;
    bool boOk;
    try {
        boOk = boDocumentRead(stream, tree);
    } catch (...) {  // Out of memory, or a stream that throws.
        boOk = false;
    }
    m_node = boOk ? std::move(tree) : Node();
    return boOk;
}

bool XmlDocument::boWrite(std::ostream& stream) const {
    try {
        std::size_t iSize;
        if (!boTreeMeasure(m_node, iSize)) {
            return false;
        }
        // Written in blocks of about this size, so that no copy of a large document is held.
        constexpr std::size_t kiBlock = 64 * 1024;
        std::string sBlock;
        sBlock.reserve(std::min(iSize, 2 * kiBlock));
        const auto vFlush = [&stream](std::string& out) {
            if (out.size() >= kiBlock) {
                stream.write(out.data(), static_cast<std::streamsize>(out.size()));
                out.clear();
            }
        };
        vSerialise(m_node, sBlock, vFlush);
        stream.write(sBlock.data(), static_cast<std::streamsize>(sBlock.size()));
        stream.flush();
        return !stream.fail();
    } catch (...) {
        return false;
    }
}

bool XmlDocument::boWrite(std::string_view sPath) const {
    try {
        if (sPath.empty() || sPath.find('\0') != std::string_view::npos) {
            return false;
        }
        std::unique_ptr<utilities::AtomicWrite> pWrite =
            utilities::fileSystemDefault().writeBegin(std::filesystem::path(std::string(sPath)));
        return pWrite != nullptr && boWrite(pWrite->stream()) && pWrite->boReplace();
    } catch (...) {
        return false;
    }
}

}  // namespace qel::definition
