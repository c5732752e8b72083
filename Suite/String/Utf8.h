#pragma once

// UTF-8 one sequence at a time: the single decoder and encoder behind the text conversion and
// the document layer. Strict UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF.
namespace qel::str {

// One sequence read from UTF-8 bytes. When the bytes are not strict UTF-8, `boValid` is false,
// `c` is U+FFFD and `iLength` is the length of the maximal subpart: the bytes that one U+FFFD
// replaces, after which decoding resumes.
struct Utf8Sequence {
    char32_t c;
    int iLength;
    bool boValid;
};

// Decodes the sequence that starts at `p`, before `pEnd`; `p` must be before `pEnd`.
constexpr Utf8Sequence utf8SequenceDecode(const unsigned char* p, const unsigned char* pEnd) {
    constexpr char32_t kiReplacement = 0xFFFD;
    const unsigned char cLead = *p;
    if (cLead < 0x80) {
        return {cLead, 1, true};
    }
    // Number of continuation bytes and the allowed range of the first one; the narrowed ranges
    // after E0, ED, F0 and F4 exclude overlong forms, encoded surrogates and code points above
    // U+10FFFF, so no check on the decoded value is needed.
    int iFollow = 0;
    unsigned char cLow = 0x80;
    unsigned char cHigh = 0xBF;
    char32_t c = 0;
    if (cLead >= 0xC2 && cLead <= 0xDF) {
        iFollow = 1;
        c = cLead & 0x1F;
    } else if (cLead >= 0xE0 && cLead <= 0xEF) {
        iFollow = 2;
        c = cLead & 0x0F;
        cLow = cLead == 0xE0 ? 0xA0 : 0x80;
        cHigh = cLead == 0xED ? 0x9F : 0xBF;
    } else if (cLead >= 0xF0 && cLead <= 0xF4) {
        iFollow = 3;
        c = cLead & 0x07;
        cLow = cLead == 0xF0 ? 0x90 : 0x80;
        cHigh = cLead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {kiReplacement, 1, false};
    }
    int iLength = 1;
    for (; iFollow > 0; --iFollow, ++iLength) {
        // An incomplete sequence ends before the offending byte, which is decoded afresh.
        if (pEnd - p == iLength || p[iLength] < cLow || p[iLength] > cHigh) {
            return {kiReplacement, iLength, false};
        }
        c = (c << 6) | (p[iLength] & 0x3F);
        cLow = 0x80;
        cHigh = 0xBF;
    }
    return {c, iLength, true};
}

// Writes the UTF-8 of the code point `c` (at most U+10FFFF, not a surrogate) at `pOut` and
// answers the position after it: one to four bytes.
constexpr char* utf8Put(char* pOut, char32_t c) {
    if (c < 0x80) {
        *pOut++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *pOut++ = static_cast<char>(0xC0 | (c >> 6));
        *pOut++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *pOut++ = static_cast<char>(0xE0 | (c >> 12));
        *pOut++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *pOut++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *pOut++ = static_cast<char>(0xF0 | (c >> 18));
        *pOut++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *pOut++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *pOut++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return pOut;
}

}  // namespace qel::str
