/*
 * Appends one code point to a string, as UTF-8 bytes or UTF-16 units, picking the length by range.
 * Neither function checks its input: 0xD800 becomes ED A0 80, or a lone unit.
 */
#pragma once

#include <string>

namespace qel::test {

// Plain reference encoders of one code point, against which the conversion layer is checked.
inline void vAppendUtf8(std::string& sOut, char32_t c) {
    if (c < 0x80) {
        sOut += static_cast<char>(c);
    } else if (c < 0x800) {
        sOut += static_cast<char>(0xC0 | (c >> 6));
        sOut += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        sOut += static_cast<char>(0xE0 | (c >> 12));
        sOut += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        sOut += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // For example, 0x1F600 gives F0 9F 98 80.
        sOut += static_cast<char>(0xF0 | (c >> 18));
        sOut += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        sOut += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        sOut += static_cast<char>(0x80 | (c & 0x3F));
    }
}

inline void vAppendUtf16(std::u16string& sOut, char32_t c) {
    if (c < 0x10000) {
        sOut += static_cast<char16_t>(c);
    } else {
        // 0x1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give D83D, its lower ten, 0x200,
        // give DE00.
        sOut += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        sOut += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

}  // namespace qel::test
