#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Interfaces/Utf.h"
#include "Suite/String/Utf8.h"

// Invalid input is replaced with U+FFFD using the "maximal subpart" practice recommended by
// Unicode and the W3C: each maximal subsequence that is either the start of a well-formed sequence
// or a single byte / code unit that cannot start one becomes exactly one U+FFFD, and decoding
// resumes at the first unit that does not fit. For example the bytes F1 80 80 E1 80 C2 decode to
// three U+FFFD (F1 80 80, E1 80, C2), and a high surrogate followed by a non-surrogate becomes one
// U+FFFD followed by that character.
namespace qel::str::details {
namespace {

constexpr char32_t kiReplacement = 0xFFFD;

// The ASCII fast paths start at an ASCII unit and take blocks of 16 bytes / 8 code units while
// they stay ASCII: the block is copied into a local array, tested a 64-bit word at a time and
// widened or narrowed in one go. The local copy lets the compiler vectorise the conversion, as
// stores to the output cannot alias it. Text without ASCII never pays for a block test.
constexpr std::size_t kiAsciiBlock8 = 16;
constexpr std::uint64_t kiAsciiMask8 = 0x8080808080808080ull;
constexpr std::size_t kiAsciiBlock16 = 8;
constexpr std::uint64_t kiAsciiMask16 = 0xFF80FF80FF80FF80ull;

// Copies the block at pIn into aBlock and tells whether it is all ASCII.
template <class Char, std::size_t iSize>
bool boAsciiBlockLoad(Char (&aBlock)[iSize], const Char* pIn, std::uint64_t iMask) {
    static_assert(sizeof aBlock % sizeof(std::uint64_t) == 0);
    std::memcpy(aBlock, pIn, sizeof aBlock);
    std::uint64_t iBits = 0;
    for (std::size_t iAt = 0; iAt < sizeof aBlock; iAt += sizeof(std::uint64_t)) {
        std::uint64_t iWord;
        std::memcpy(&iWord, reinterpret_cast<const unsigned char*>(aBlock) + iAt, sizeof iWord);
        iBits |= iWord;
    }
    return (iBits & iMask) == 0;
}

constexpr bool boHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool boLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Exact UTF-8 length of a UTF-16 text, so that the output is sized once and holds no slack:
// a surrogate pair takes 4 bytes, any other unit 1, 2 or 3 by value (an unpaired surrogate
// becomes U+FFFD, also 3 bytes).
std::size_t utf8LengthGet(std::u16string_view sIn) {
    const char16_t* pIn = sIn.data();
    const std::size_t iSize = sIn.size();
    std::size_t iLength = 0;
    std::size_t i = 0;
    while (i < iSize) {
        if (pIn[i] < 0x80) {
            char16_t aBlock[kiAsciiBlock16];
            while (i + kiAsciiBlock16 <= iSize &&
                   boAsciiBlockLoad(aBlock, pIn + i, kiAsciiMask16)) {
                iLength += kiAsciiBlock16;
                i += kiAsciiBlock16;
            }
            if (i == iSize) {
                break;
            }
        }
        const char16_t c = pIn[i++];
        if (boHighSurrogate(c) && i < iSize && boLowSurrogate(pIn[i])) {
            iLength += 4;
            ++i;
        } else {
            iLength += 1 + (c >= 0x80) + (c >= 0x800);
        }
    }
    return iLength;
}

char16_t* utf16Put(char16_t* pOut, char32_t c) {
    if (c < 0x10000) {
        *pOut++ = static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        *pOut++ = static_cast<char16_t>(0xD800 | (c >> 10));
        *pOut++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
    return pOut;
}

}  // namespace

void vUtfConvertImpl(std::string& sOut, std::u16string_view sIn) {
    const std::size_t iStart = sOut.size();
    sOut.resize(iStart + utf8LengthGet(sIn));
    char* pOut = sOut.data() + iStart;
    const char16_t* pIn = sIn.data();
    const std::size_t iSize = sIn.size();
    std::size_t i = 0;
    while (i < iSize) {
        if (pIn[i] < 0x80) {
            char16_t aBlock[kiAsciiBlock16];
            while (i + kiAsciiBlock16 <= iSize &&
                   boAsciiBlockLoad(aBlock, pIn + i, kiAsciiMask16)) {
                for (std::size_t k = 0; k < kiAsciiBlock16; ++k) {
                    pOut[k] = static_cast<char>(aBlock[k]);
                }
                pOut += kiAsciiBlock16;
                i += kiAsciiBlock16;
            }
            if (i == iSize) {
                break;
            }
        }
        const char16_t c = pIn[i++];
        if (c < 0x80) {
            *pOut++ = static_cast<char>(c);
        } else if (boHighSurrogate(c) && i < iSize && boLowSurrogate(pIn[i])) {
            const char16_t cLow = pIn[i++];
            pOut = utf8Put(pOut, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (cLow - 0xDC00));
        } else if (boHighSurrogate(c) || boLowSurrogate(c)) {
            pOut = utf8Put(pOut, kiReplacement);
        } else {
            pOut = utf8Put(pOut, c);
        }
    }
}

void vUtfConvertImpl(std::u16string& sOut, std::string_view sIn) {
    // Every input byte yields at most one code unit (four bytes give a surrogate pair), so the
    // input length bounds the output; the string is trimmed to what was written at the end.
    const std::size_t iStart = sOut.size();
    sOut.resize(iStart + sIn.size());
    char16_t* const pBegin = sOut.data();
    char16_t* pOut = pBegin + iStart;
    const auto* pIn = reinterpret_cast<const unsigned char*>(sIn.data());
    const std::size_t iSize = sIn.size();
    std::size_t i = 0;
    while (i < iSize) {
        if (pIn[i] < 0x80) {
            unsigned char aBlock[kiAsciiBlock8];
            while (i + kiAsciiBlock8 <= iSize && boAsciiBlockLoad(aBlock, pIn + i, kiAsciiMask8)) {
                for (std::size_t k = 0; k < kiAsciiBlock8; ++k) {
                    pOut[k] = aBlock[k];
                }
                pOut += kiAsciiBlock8;
                i += kiAsciiBlock8;
            }
            if (i == iSize) {
                break;
            }
        }
        const Utf8Sequence sequence = utf8SequenceDecode(pIn + i, pIn + iSize);
        pOut = utf16Put(pOut, sequence.c);
        i += static_cast<std::size_t>(sequence.iLength);
    }
    sOut.resize(static_cast<std::size_t>(pOut - pBegin));
}

}  // namespace qel::str::details
