/*
 * Rewrites text so that it can be printed without breaking a line or steering a terminal. The
 * three public functions at the end differ just in the flags they hand to sEscaped, which takes
 * one byte, or one whole UTF-8 sequence, off the front of the text per step. For a terminal,
 * multi-byte text is decoded by iSequenceLength and then judged by boHidden, so a character is
 * escaped by its code point and not by its bytes.
 */
#include "tools/qeldef/Text.h"

#include <array>
#include <cstdint>

namespace qel::qeldef {
namespace {

constexpr char kacHex[] = "0123456789ABCDEF";

void vByteAppend(std::string& sOut, unsigned char iByte) {
    sOut += "\\x";
    sOut += kacHex[iByte >> 4];
    sOut += kacHex[iByte & 0x0F];
}

void vCodePointAppend(std::string& sOut, std::uint32_t iCodePoint) {
    sOut += "\\u{";
    for (int iShift = 12; iShift >= 0; iShift -= 4) {
        sOut += kacHex[(iCodePoint >> iShift) & 0x0F];
    }
    sOut += '}';
}

// The valid UTF-8 sequence at the start of `sText`: its length, 0 when there is none, and the
// code point it encodes.
std::size_t iSequenceLength(std::string_view sText, std::uint32_t& iCodePoint) {
    // Indexed by sequence length: the smallest code point that needs so many bytes. It turns down
    // overlong forms, such as C0 80, which decodes to 0 although two-byte sequences start at 0x80.
    constexpr std::array<std::uint32_t, 5> kaiSmallest{0, 0, 0x80, 0x800, 0x10000};
    const auto iLead = static_cast<unsigned char>(sText.front());
    std::size_t iLength = 0;
    if ((iLead & 0xE0) == 0xC0) {
        iLength = 2;
        iCodePoint = iLead & 0x1Fu;
    } else if ((iLead & 0xF0) == 0xE0) {
        iLength = 3;
        iCodePoint = iLead & 0x0Fu;
    } else if ((iLead & 0xF8) == 0xF0) {
        iLength = 4;
        iCodePoint = iLead & 0x07u;
    } else {
        return 0;
    }
    if (sText.size() < iLength) {
        return 0;
    }
    for (std::size_t i = 1; i < iLength; ++i) {
        const auto iByte = static_cast<unsigned char>(sText[i]);
        if ((iByte & 0xC0) != 0x80) {
            return 0;
        }
        // A continuation byte adds six bits: E2 80 AE goes from 0x2 to 0x80 to 0x202E.
        iCodePoint = (iCodePoint << 6) | (iByte & 0x3Fu);
    }
    const bool boValid = iCodePoint >= kaiSmallest[iLength] && iCodePoint <= 0x10FFFF &&
                         (iCodePoint < 0xD800 || iCodePoint > 0xDFFF);
    return boValid ? iLength : 0;
}

// C1 controls, and the marks and overrides that reorder text on screen.
bool boHidden(std::uint32_t iCodePoint) {
    // sEscaped asks this for decoded multi-byte sequences alone, which start at 0x80, so the first
    // test means 0x80 to 0x9F.
    return iCodePoint < 0xA0 || (iCodePoint >= 0x200E && iCodePoint <= 0x200F) ||
           (iCodePoint >= 0x202A && iCodePoint <= 0x202E) ||
           (iCodePoint >= 0x2066 && iCodePoint <= 0x2069);
}

std::string sEscaped(std::string_view sText, bool boBreaksEscaped, bool boTerminal,
                     bool boBackslashKept = false) {
    std::string sOut;
    sOut.reserve(sText.size());
    while (!sText.empty()) {
        const auto iByte = static_cast<unsigned char>(sText.front());
        std::size_t iLength = 1;
        if (boBreaksEscaped && ((iByte == '\\' && !boBackslashKept) || iByte == '\t' ||
                                iByte == '\n' || iByte == '\r')) {
            sOut += iByte == '\\' ? "\\\\" : iByte == '\t' ? "\\t" : iByte == '\n' ? "\\n" : "\\r";
        } else if (iByte < 0x80) {
            const bool boControl =
                (iByte < 0x20 || iByte == 0x7F) && iByte != '\t' && iByte != '\n';
            if (boTerminal && boControl) {
                vByteAppend(sOut, iByte);
            } else {
                sOut += static_cast<char>(iByte);
            }
        } else if (!boTerminal) {
            sOut += static_cast<char>(iByte);
        } else {
            std::uint32_t iCodePoint = 0;
            iLength = iSequenceLength(sText, iCodePoint);
            if (iLength == 0) {
                vByteAppend(sOut, iByte);
                // Just the offending byte is consumed, so decoding starts afresh at the next one
                // and a valid character after it survives.
                iLength = 1;
            } else if (boHidden(iCodePoint)) {
                vCodePointAppend(sOut, iCodePoint);
            } else {
                sOut += sText.substr(0, iLength);
            }
        }
        sText.remove_prefix(iLength);
    }
    return sOut;
}

}  // namespace

std::string sFieldText(std::string_view sText, bool boTerminal) {
    return sEscaped(sText, true, boTerminal);
}

std::string sPathFieldText(std::string_view sPath, bool boTerminal, bool boBackslashSeparates) {
    return sEscaped(sPath, true, boTerminal, boBackslashSeparates);
}

std::string sTerminalText(std::string_view sText) {
    return sEscaped(sText, false, true);
}

}  // namespace qel::qeldef
