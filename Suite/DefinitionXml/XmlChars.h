#pragma once

#include <cstdint>

#include "Suite/String/Utf8.h"

// The characters that XML 1.0 allows, checked on the bytes of UTF-8 text.
namespace qel::definition::xml {

// True when `c` is an XML 1.0 Char: TAB, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD or
// U+10000-U+10FFFF.
constexpr bool boXmlChar(std::uint32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the UTF-8 sequence for one character from U+0080 on at `p` (which holds a byte
// from 0x80 up), or 0 when it is not strict UTF-8 or not an XML 1.0 character.
// Inline, as the writer calls it for every character of a field from U+0080 on.
constexpr int iXmlSequenceLength(const unsigned char* p, const unsigned char* pEnd) {
    const str::Utf8Sequence sequence = str::utf8SequenceDecode(p, pEnd);
    return sequence.boValid && boXmlChar(sequence.c) ? sequence.iLength : 0;
}

// The first byte in [p, pEnd) where the text stops being strict UTF-8 made of XML 1.0
// characters, or null when there is none.
const unsigned char* pXmlCharsFault(const unsigned char* p, const unsigned char* pEnd);

}  // namespace qel::definition::xml
