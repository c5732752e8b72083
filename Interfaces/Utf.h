#pragma once

#include <filesystem>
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

// The path that UTF-8 text names, on every platform: a path made from a plain string takes it
// in the system's narrow encoding, which on Windows is not UTF-8.
inline std::filesystem::path pathOf(std::string_view sUtf8) {
    return std::filesystem::path(std::u8string(sUtf8.begin(), sUtf8.end()));
}

// A path as UTF-8 text, on every platform.
inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string sText = path.u8string();
    return std::string(sText.begin(), sText.end());
}

}  // namespace qel::str
