#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

// Attribute text back into fields: raw attribute values decoded as XML 1.0 does without a DTD,
// and attribute names mapped to the fields they carry. What every attribute passes through is
// inline; only values that hold references or white space go further.
namespace qel::definition::xml {

// The bytes of a raw attribute value that need more than a copy: the terminator, '&', '<', and
// the white space that XML turns into spaces.
inline constexpr std::array<bool, 256> kaValueSpecial = [] {
    std::array<bool, 256> special{};
    for (unsigned char c : {'\0', '&', '<', '\t', '\n', '\r'}) {
        special[c] = true;
    }
    return special;
}();

// The field an attribute carries: 0 id, 1 name, 2 description, or -1 for none; `boBase64` tells
// whether in base64.
inline int iFieldOf(const char* szName, bool& boBase64) {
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

// Decodes the raw value `pValue` from `p`, its first byte that needs more than a copy, on.
std::size_t iValueDecodeSpecial(char* pValue, char* p, const char*& pFault);

// Decodes the raw attribute value `pValue`, which ends in a terminator, in place: references
// replaced, each TAB, LF, CR or CR LF turned into one space. Answers the decoded length, or npos
// with `pFault` at the '<', or the '&' of the reference, that is not well-formed.
inline std::size_t iValueDecodeInPlace(char* const pValue, const char*& pFault) {
    char* p = pValue;
    while (!kaValueSpecial[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    return *p == '\0' ? static_cast<std::size_t>(p - pValue)
                      : iValueDecodeSpecial(pValue, p, pFault);
}

}  // namespace qel::definition::xml
