/*
 * Turns bytes into base64 text appended to a string, and such text back into bytes within its own
 * buffer. One alphabet serves both directions: the encoder indexes it, and the decoder looks
 * characters up in a reverse table built from it at compile time. Each direction handles whole
 * groups first, three bytes against four characters, and then the last, padded group apart.
 */
#include "Suite/DefinitionXml/Base64.h"

#include <array>
#include <cstdint>

namespace qel::definition::xml {
namespace {

constexpr char kacBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> kaBase64Values = [] {
    std::array<std::uint8_t, 256> values{};
    // 0xFF marks a byte outside the alphabet, '=' included. Real values stop at 63, so a group's
    // values ORed together pass 63 exactly when one is bad.
    values.fill(0xFF);
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(kacBase64[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}();

}  // namespace

void vBase64Append(std::string& out, std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size();
    const std::size_t iStart = out.size();
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. `s` must not view
    // `out`, whose buffer may move here.
    out.resize(iStart + (n + 2) / 3 * 4);
    char* q = out.data() + iStart;
    for (; n >= 3; n -= 3, p += 3) {
        const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        *q++ = kacBase64[v >> 18];
        *q++ = kacBase64[(v >> 12) & 0x3F];
        *q++ = kacBase64[(v >> 6) & 0x3F];
        *q++ = kacBase64[v & 0x3F];
    }
    if (n > 0) {
        const std::uint32_t v =
            (std::uint32_t{p[0]} << 16) | (n == 2 ? std::uint32_t{p[1]} << 8 : 0);
        *q++ = kacBase64[v >> 18];
        *q++ = kacBase64[(v >> 12) & 0x3F];
        *q++ = n == 2 ? kacBase64[(v >> 6) & 0x3F] : '=';
        *q++ = '=';
    }
}

std::size_t iBase64DecodeInPlace(char* const pData, const std::size_t iSize) {
    if (iSize % 4 != 0) {
        return std::string_view::npos;
    }
    std::size_t iPad = 0;
    if (iSize > 0 && pData[iSize - 1] == '=') {
        iPad = pData[iSize - 2] == '=' ? 2 : 1;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(pData);
    char* q = pData;
    const std::size_t iFull = iSize / 4 - (iPad > 0 ? 1 : 0);
    for (std::size_t i = 0; i < iFull; ++i, p += 4) {
        const std::uint32_t a = kaBase64Values[p[0]], b = kaBase64Values[p[1]],
                            c = kaBase64Values[p[2]], d = kaBase64Values[p[3]];
        // A '=' before the final group fails here too. Groups already decoded have overwritten
        // their text by then.
        if ((a | b | c | d) > 63) {
            return std::string_view::npos;
        }
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        *q++ = static_cast<char>(v >> 16);
        *q++ = static_cast<char>((v >> 8) & 0xFF);
        *q++ = static_cast<char>(v & 0xFF);
    }
    if (iPad > 0) {
        const std::uint32_t a = kaBase64Values[p[0]], b = kaBase64Values[p[1]];
        const std::uint32_t c = iPad == 1 ? kaBase64Values[p[2]] : 0;
        // "QQ==" has b = 16, low four bits clear, and gives 'A'; "QR==" has b = 17 and is refused.
        if ((a | b | c) > 63 || (iPad == 2 ? (b & 0x0F) != 0 : (c & 0x03) != 0)) {
            return std::string_view::npos;
        }
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6);
        *q++ = static_cast<char>(v >> 16);
        if (iPad == 1) {
            *q++ = static_cast<char>((v >> 8) & 0xFF);
        }
    }
    return static_cast<std::size_t>(q - pData);
}

}  // namespace qel::definition::xml
