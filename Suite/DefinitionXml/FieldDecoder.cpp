#include "Suite/DefinitionXml/FieldDecoder.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "Suite/DefinitionXml/XmlChars.h"
#include "Suite/String/Utf8.h"

namespace qel::definition::xml {
namespace {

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
        q = str::utf8Put(q, c);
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

}  // namespace

std::size_t iValueDecodeSpecial(char* const pValue, char* p, const char*& pFault) {
    char* q = p;
    for (;;) {
        switch (*p) {
            case '\0':
                return static_cast<std::size_t>(q - pValue);
            case '<':
                pFault = p;
                return std::string_view::npos;
            case '&':
                pFault = p;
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

}  // namespace qel::definition::xml
