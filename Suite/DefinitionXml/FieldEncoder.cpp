/*
 * Writes one field as an XML attribute, trying escaped plain text first and falling back to base64
 * of the same bytes. A table sorts bytes by how they are handled, so that the scan can append
 * whole runs between escapes. A value that fails partway leaves nothing behind: the output is cut
 * back and the attribute begun again under its base64 name.
 */
#include "Suite/DefinitionXml/FieldEncoder.h"

#include <array>
#include <cstdint>

#include "Suite/DefinitionXml/Base64.h"
#include "Suite/DefinitionXml/XmlChars.h"

namespace qel::definition::xml {
namespace {

// How a byte of a field goes into a plain attribute value.
enum ByteClass : std::uint8_t { kCopied, kEscaped, kForbidden, kMultibyte };

constexpr std::array<ByteClass, 256> kaByteClasses = [] {
    std::array<ByteClass, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        classes[c] = c >= 0x80 ? kMultibyte : c < 0x20 ? kForbidden : kCopied;
    }
    // Must follow the loop above, which classes TAB, LF and CR as forbidden. Written raw, they
    // would be read back as spaces.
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
        // Only CR is left, as the caller passes nothing but bytes classed kEscaped.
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
        // Checked multibyte sequences join the run, which ends at an escaped or forbidden byte or
        // at the end: "a<b" is appended as "a", "&lt;", "b".
        for (;;) {
            while (p < pEnd && kaByteClasses[*p] == kCopied) {
                ++p;
            }
            if (p == pEnd || kaByteClasses[*p] != kMultibyte) {
                break;
            }
            const int iLength = iXmlSequenceLength(p, pEnd);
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

}  // namespace

void vFieldAppend(std::string& out, std::string_view sAttribute, std::string_view sValue) {
    const std::size_t iMark = out.size();
    out += ' ';
    out += sAttribute;
    out += "=\"";
    if (!boPlainAppend(out, sValue)) {
        // boPlainAppend cuts back only to the opening quote; this mark also removes the plain
        // name.
        out.resize(iMark);
        out += ' ';
        out += sAttribute;
        out += "_b64=\"";
        vBase64Append(out, sValue);
    }
    out += '"';
}

}  // namespace qel::definition::xml
