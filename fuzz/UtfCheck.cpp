/*
 * Checks the library's conversions between UTF-8 and UTF-16 against a separate decoder written
 * here. The input bytes are read twice, first as UTF-8 and then as little-endian UTF-16 units.
 * Each reading is decoded to code points, converted by the library, and compared with those code
 * points encoded by the test helpers. The library's result then goes back through the opposite
 * conversion, and must equal the input itself where that was well-formed. An empty answer means
 * that the comparisons held; otherwise the text names the first that failed.
 */
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Interfaces/Utf.h"
#include "fuzz/Checks.h"
#include "tests/Support/UtfReference.h"

namespace qel::fuzz {
namespace {

constexpr char32_t kiReplacement = 0xFFFD;

// The allowed range of the continuation bytes after each lead byte of well-formed UTF-8.
struct Form {
    int iLength;
    unsigned char iSecondLow, iSecondHigh;
};

// Length 0 marks a byte that starts no sequence: a lone continuation byte, C0, C1, or F5 and
// above. ED has to be tested before the range E1 to EF, which contains it.
Form formOf(unsigned char iLead) {
    if (iLead < 0x80) {
        return {1, 0, 0};
    }
    if (iLead >= 0xC2 && iLead <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (iLead == 0xE0) {
        // E0 9F BF would be an overlong form of U+07FF, so the second byte starts at A0.
        return {3, 0xA0, 0xBF};
    }
    if (iLead == 0xED) {
        // ED A0 80 would encode the surrogate U+D800.
        return {3, 0x80, 0x9F};
    }
    if (iLead >= 0xE1 && iLead <= 0xEF) {
        return {3, 0x80, 0xBF};
    }
    if (iLead == 0xF0) {
        // F0 8F BF BF would be an overlong form of U+FFFF.
        return {4, 0x90, 0xBF};
    }
    if (iLead >= 0xF1 && iLead <= 0xF3) {
        return {4, 0x80, 0xBF};
    }
    if (iLead == 0xF4) {
        // F4 90 80 80 would be 0x110000, one past the last code point.
        return {4, 0x80, 0x8F};
    }
    return {0, 0, 0};
}

// Code points of UTF-8 bytes, one U+FFFD for each maximal subpart of an ill-formed sequence;
// `boValid` tells whether there was none.
std::vector<char32_t> codePointsOf(std::string_view sIn, bool& boValid) {
    std::vector<char32_t> points;
    boValid = true;
    std::size_t i = 0;
    while (i < sIn.size()) {
        const auto iLead = static_cast<unsigned char>(sIn[i++]);
        const Form form = formOf(iLead);
        if (form.iLength == 1) {
            points.push_back(iLead);
            continue;
        }
        char32_t c = form.iLength == 2   ? iLead & 0x1F
                     : form.iLength == 3 ? iLead & 0x0F
                                         : iLead & 0x07;
        int iTaken = 1;
        while (form.iLength > 0 && iTaken < form.iLength && i < sIn.size()) {
            const auto iNext = static_cast<unsigned char>(sIn[i]);
            const unsigned char iLow = iTaken == 1 ? form.iSecondLow : 0x80;
            const unsigned char iHigh = iTaken == 1 ? form.iSecondHigh : 0xBF;
            if (iNext < iLow || iNext > iHigh) {
                // The byte that does not fit stays unread and starts the next round: E2 82 41
                // gives U+FFFD and then U+0041.
                break;
            }
            c = (c << 6) | (iNext & 0x3F);
            ++iTaken;
            ++i;
        }
        if (form.iLength > 0 && iTaken == form.iLength) {
            points.push_back(c);
        } else {
            points.push_back(kiReplacement);
            boValid = false;
        }
    }
    return points;
}

// Code points of UTF-16 units, one U+FFFD for each unpaired surrogate.
std::vector<char32_t> codePointsOf(std::u16string_view sIn, bool& boValid) {
    std::vector<char32_t> points;
    boValid = true;
    for (std::size_t i = 0; i < sIn.size(); ++i) {
        const char16_t c = sIn[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < sIn.size() && sIn[i + 1] >= 0xDC00 &&
            sIn[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            points.push_back(0x10000 + ((char32_t{c} - 0xD800) << 10) + (sIn[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            points.push_back(kiReplacement);
            boValid = false;
        } else {
            points.push_back(c);
        }
    }
    return points;
}

std::string utf8Of(const std::vector<char32_t>& points) {
    std::string sOut;
    for (char32_t c : points) {
        test::vAppendUtf8(sOut, c);
    }
    return sOut;
}

std::u16string utf16Of(const std::vector<char32_t>& points) {
    std::u16string sOut;
    for (char32_t c : points) {
        test::vAppendUtf16(sOut, c);
    }
    return sOut;
}

}  // namespace

std::string sUtfCheck(Bytes input) {
    const std::string_view sUtf8(reinterpret_cast<const char*>(input.data()), input.size());
    bool boValid = false;
    const std::vector<char32_t> points8 = codePointsOf(sUtf8, boValid);
    const std::u16string sWide = str::to_utfWide(sUtf8);
    if (sWide != utf16Of(points8)) {
        return "UTF-8 to UTF-16 differs from the reference conversion";
    }
    const std::string sBack = str::to_utf8(sWide);
    // Ill-formed input comes back with U+FFFD in it, so only well-formed input is compared with
    // itself.
    if (sBack != utf8Of(points8) || (boValid && sBack != sUtf8)) {
        return "UTF-8 does not come back from UTF-16";
    }

    // The last byte of an input of odd length is left out.
    std::u16string sUnits(input.size() / 2, u'\0');
    for (std::size_t i = 0; i < sUnits.size(); ++i) {
        sUnits[i] = static_cast<char16_t>(input[2 * i] | (input[2 * i + 1] << 8));
    }
    const std::vector<char32_t> points16 = codePointsOf(std::u16string_view(sUnits), boValid);
    const std::string sNarrow = str::to_utf8(sUnits);
    if (sNarrow != utf8Of(points16)) {
        return "UTF-16 to UTF-8 differs from the reference conversion";
    }
    const std::u16string sWideBack = str::to_utfWide(sNarrow);
    if (sWideBack != utf16Of(points16) || (boValid && sWideBack != sUnits)) {
        return "UTF-16 does not come back from UTF-8";
    }
    return "";
}

}  // namespace qel::fuzz
