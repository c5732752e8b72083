#include "Suite/DefinitionXml/XmlChars.h"

#include <cstddef>
#include <cstring>

namespace qel::definition::xml {
namespace {

// Sixteen bytes at a time, through the compiler's vector extension.
using Block = unsigned char __attribute__((vector_size(16)));

// True when the sixteen bytes at `p` are all ASCII characters that XML allows: from U+0020 on,
// TAB, LF and CR.
bool boAsciiBlock(const unsigned char* p) {
    Block block;
    std::memcpy(&block, p, sizeof block);
    const auto bad =
        (block >= 0x80) | ((block < 0x20) & (block != 0x09) & (block != 0x0A) & (block != 0x0D));
    std::uint64_t aiHalves[2];
    std::memcpy(aiHalves, &bad, sizeof aiHalves);
    return (aiHalves[0] | aiHalves[1]) == 0;
}

}  // namespace

const unsigned char* pXmlCharsFault(const unsigned char* p, const unsigned char* pEnd) {
    while (p < pEnd) {
        // Whole blocks of allowed ASCII; line breaks are allowed characters like any other.
        while (pEnd - p >= static_cast<std::ptrdiff_t>(sizeof(Block)) && boAsciiBlock(p)) {
            p += sizeof(Block);
        }
        if (p == pEnd) {
            break;
        }
        const unsigned c = *p;
        if (c < 0x80) {
            if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) {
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
