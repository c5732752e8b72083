#include "Suite/DefinitionXml/XmlChars.h"

#include <cstring>

namespace qel::definition::xml {

const unsigned char* pXmlCharsFault(const unsigned char* p, const unsigned char* pEnd,
                                    LineBreaks& lineBreaks) {
    const unsigned char* const pBegin = p;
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
            if (c == 0x0A) {
                lineBreaks.vNote(static_cast<std::size_t>(p - pBegin));
            } else if (c < 0x20 && c != 0x09 && c != 0x0D) {
                return p;
            }
            ++p;
            continue;
        }
        const int iLength = iXmlSequenceLength(p, pEnd);
        if (iLength == 0) {
            return p;
        }
        p += iLength;
    }
    return nullptr;
}

}  // namespace qel::definition::xml
