#pragma once

#include <string>
#include <string_view>

// Conversion between UTF-16 and UTF-8 text. Lengths go by count, so embedded zero code units
// survive; invalid input (unpaired surrogates, invalid or overlong UTF-8) becomes U+FFFD.
namespace qel::str {

namespace details {

void vUtfConvertImpl(std::string& sOut, std::u16string_view sIn);
void vUtfConvertImpl(std::u16string& sOut, std::string_view sIn);

template <class Out, class In>
Out utfConvert(In sUtfIn) {
    Out result;
    vUtfConvertImpl(result, sUtfIn);
    return result;
}

}  // namespace details

inline std::string to_utf8(std::u16string_view sUtf16) {
    return details::utfConvert<std::string>(sUtf16);
}

inline std::u16string to_utfWide(std::string_view sUtf8) {
    return details::utfConvert<std::u16string>(sUtf8);
}

}  // namespace qel::str
