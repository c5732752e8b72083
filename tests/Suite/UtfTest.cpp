/*
 * Compares the conversions between UTF-8 and UTF-16 with expected results, first from tables of
 * valid and malformed input, then from generated text. Most tests go through to_utfWide and
 * to_utf8, which return a new string, while one calls details::vUtfConvertImpl to check that it
 * appends to the string it is given. Malformed input is expected to come out as U+FFFD with the
 * valid units around it kept. The random test needs expected values that do not depend on the code
 * under test, so it builds both encodings with separate helpers.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>

#include "Interfaces/Utf.h"
#include "tests/Support/UtfReference.h"

namespace qel::str {
namespace {
using namespace std::literals;

// U+FFFD in each encoding.
constexpr std::string_view ksBad8 = "\xEF\xBF\xBD";
// The replacement character is one unit here and three bytes in UTF-8, so the tests put it into
// expected strings in different ways.
constexpr std::u16string_view ksBad16 = u"\xFFFD";

// The input is a view that carries its length, so a case can hold a zero or stop in the middle of
// a sequence.
struct Utf8Case {
    const char* sName;
    std::string_view sIn;
    std::u16string sExpected;
};

struct Utf16Case {
    const char* sName;
    std::u16string_view sIn;
    std::string sExpected;
};

// Hex dump for readable failure messages.
template <class Char>
std::string hexGet(std::basic_string_view<Char> sText) {
    std::string sHex;
    constexpr std::string_view ksDigits = "0123456789ABCDEF";
    for (Char c : sText) {
        const auto iUnit = static_cast<std::make_unsigned_t<Char>>(c);
        // Starts at the highest four bits: shift 12 for a 16-bit unit gives four digits, shift 4
        // for a byte gives two. The euro sign prints as 20AC in UTF-16 and as E2 82 AC in UTF-8.
        for (int iShift = static_cast<int>(8 * sizeof(Char)) - 4; iShift >= 0; iShift -= 4) {
            sHex += ksDigits[(iUnit >> iShift) & 0xF];
        }
        sHex += ' ';
    }
    return sHex;
}

std::u16string repeated16(std::u16string_view sPart, int iCount) {
    std::u16string sText;
    for (int i = 0; i < iCount; ++i) {
        sText += sPart;
    }
    return sText;
}

TEST(Utf, Utf8ToUtf16) {
    // Made a string so that the rows can join it to others with +.
    const std::u16string sB = std::u16string(ksBad16);
    // Bytes share one U+FFFD only while together they could begin a valid sequence. E2 82 before Z
    // is such a beginning and gives one; E0 80 AF gives three, because 80 may not follow E0. In
    // the last row F1 80 80, E1 80 and C2 give one each before the b. The sv and s literals keep
    // embedded zeros, and surrogates are written as hexadecimal escapes because a universal
    // character name cannot denote them.
    const Utf8Case cases[] = {
        {"empty", ""sv, u""},
        {"ascii", "Hello, world"sv, u"Hello, world"},
        {"embedded zero", "a\0b\0"sv, u"a\0b\0"s},
        {"two bytes", "\xC3\xA9"sv, u"\u00E9"},
        {"euro sign", "\xE2\x82\xAC"sv, u"\u20AC"},
        {"four bytes", "\xF0\x9F\x98\x80"sv, u"\xD83D\xDE00"},
        {"smallest two bytes", "\xC2\x80"sv, u"\u0080"},
        {"largest two bytes", "\xDF\xBF"sv, u"\u07FF"},
        {"smallest three bytes", "\xE0\xA0\x80"sv, u"\u0800"},
        {"just below surrogates", "\xED\x9F\xBF"sv, u"\uD7FF"},
        {"just above surrogates", "\xEE\x80\x80"sv, u"\uE000"},
        {"largest three bytes", "\xEF\xBF\xBF"sv, u"\uFFFF"},
        {"smallest four bytes", "\xF0\x90\x80\x80"sv, u"\xD800\xDC00"},
        {"largest code point", "\xF4\x8F\xBF\xBF"sv, u"\xDBFF\xDFFF"},
        {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"sv, u"a\u00E9\u20AC\xD83D\xDE00z"},
        // Invalid input: one U+FFFD per maximal invalid subsequence.
        {"stray continuation", "\x80"sv, sB},
        {"stray continuations", "a\x80\xBFz"sv, u"a" + sB + sB + u"z"},
        {"truncated two bytes at end", "a\xC3"sv, u"a" + sB},
        {"truncated three bytes at end", "\xE2\x82"sv, sB},
        {"truncated four bytes at end", "\xF0\x9F\x98"sv, sB},
        {"truncated before ascii", "\xE2\x82Z"sv, sB + u"Z"},
        {"truncated before lead", "\xF0\x9F\xE2\x82\xAC"sv, sB + u"\u20AC"},
        {"lead then lead", "\xC3\xC3\xA9"sv, sB + u"\u00E9"},
        {"overlong C0", "\xC0\xAF"sv, sB + sB},
        {"overlong C1", "\xC1\xBF"sv, sB + sB},
        {"overlong E0 80", "\xE0\x80\xAF"sv, sB + sB + sB},
        {"overlong E0 9F", "\xE0\x9F\xBF"sv, sB + sB + sB},
        {"overlong F0 80", "\xF0\x80\x80\xAF"sv, sB + sB + sB + sB},
        {"overlong F0 8F", "\xF0\x8F\xBF\xBF"sv, sB + sB + sB + sB},
        {"surrogate ED A0", "\xED\xA0\x80"sv, sB + sB + sB},
        {"surrogate ED BF", "\xED\xBF\xBF"sv, sB + sB + sB},
        {"surrogate pair encoded", "\xED\xA0\xBD\xED\xB8\x80"sv, repeated16(sB, 6)},
        {"above range F4 90", "\xF4\x90\x80\x80"sv, sB + sB + sB + sB},
        {"above range F5", "\xF5\x80\x80\x80"sv, sB + sB + sB + sB},
        {"five byte form", "\xF8\x88\x80\x80\x80"sv, repeated16(sB, 5)},
        {"byte FE FF", "\xFE\xFF"sv, sB + sB},
        {"mixed maximal subparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"sv,
         u"a" + sB + sB + sB + u"b" + sB + u"c" + sB + sB + u"d"},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.sName);
        const std::u16string sOut = to_utfWide(c.sIn);
        EXPECT_EQ(sOut, c.sExpected) << hexGet<char16_t>(sOut);
    }
}

TEST(Utf, Utf16ToUtf8) {
    const std::string sB = std::string(ksBad8);
    // A high surrogate pairs only with a low one directly after it. In D83D D83D DE00 the first
    // unit becomes U+FFFD and the other two form F0 9F 98 80, so the converter must look again at
    // the unit that broke the first pair.
    const Utf16Case cases[] = {
        {"empty", u""sv, ""},
        {"ascii", u"Hello, world"sv, "Hello, world"},
        {"embedded zero", u"a\0b\0"sv, "a\0b\0"s},
        {"two bytes", u"\u00E9"sv, "\xC3\xA9"},
        {"euro sign", u"\u20AC"sv, "\xE2\x82\xAC"},
        {"surrogate pair", u"\xD83D\xDE00"sv, "\xF0\x9F\x98\x80"},
        {"largest one byte", u"\u007F"sv, "\x7F"},
        {"smallest two bytes", u"\u0080"sv, "\xC2\x80"},
        {"largest two bytes", u"\u07FF"sv, "\xDF\xBF"},
        {"smallest three bytes", u"\u0800"sv, "\xE0\xA0\x80"},
        {"largest three bytes", u"\uFFFF"sv, "\xEF\xBF\xBF"},
        {"smallest pair", u"\xD800\xDC00"sv, "\xF0\x90\x80\x80"},
        {"largest pair", u"\xDBFF\xDFFF"sv, "\xF4\x8F\xBF\xBF"},
        // Unpaired surrogates: one U+FFFD each, the following unit is kept.
        {"high before ascii", u"\xD83DZ"sv, sB + "Z"},
        {"high before other", u"\xD83D\x20AC"sv, sB + "\xE2\x82\xAC"},
        {"high at end", u"a\xD83D"sv, "a" + sB},
        {"lone low", u"\xDE00"sv, sB},
        {"low then high", u"\xDE00\xD83D"sv, sB + sB},
        {"high then pair", u"\xD83D\xD83D\xDE00"sv, sB + "\xF0\x9F\x98\x80"},
        {"pair then low", u"\xD83D\xDE00\xDE00"sv, "\xF0\x9F\x98\x80" + sB},
    };
    for (const Utf16Case& c : cases) {
        SCOPED_TRACE(c.sName);
        const std::string sOut = to_utf8(c.sIn);
        EXPECT_EQ(sOut, c.sExpected) << hexGet<char>(sOut);
    }
}

TEST(Utf, ConversionAppendsToOutput) {
    std::string sUtf8 = "pre";
    // The text already in the output must stay in front, and the lone D83D at the end becomes the
    // three bytes of U+FFFD.
    details::vUtfConvertImpl(sUtf8, u"\u20AC\xD83D"sv);
    EXPECT_EQ(sUtf8, "pre\xE2\x82\xAC" + std::string(ksBad8));

    std::u16string sUtf16 = u"pre";
    // The second E2 82 lacks its last byte and gives one U+FFFD for both bytes.
    details::vUtfConvertImpl(sUtf16, "\xE2\x82\xAC\xE2\x82"sv);
    EXPECT_EQ(sUtf16, u"pre\u20AC" + std::u16string(ksBad16));
}

// The ASCII runs are converted in blocks; an invalid unit must be caught at every offset of
// a block and of the tail after it.
TEST(Utf, InvalidUnitAtEveryOffsetOfAsciiRun) {
    // With blocks of 4, 8 or 16 units, a length of 19 leaves a tail of three, so the loop reaches
    // offsets in both parts.
    constexpr std::size_t kiLength = 19;
    for (std::size_t iAt = 0; iAt < kiLength; ++iAt) {
        SCOPED_TRACE(iAt);
        std::string sIn8(kiLength, 'a');
        sIn8[iAt] = '\x80';
        std::u16string sExpected16(kiLength, u'a');
        // One byte gives way to one unit, so the length stays 19 and a plain assignment is enough.
        sExpected16[iAt] = ksBad16[0];
        EXPECT_EQ(to_utfWide(sIn8), sExpected16);

        std::u16string sIn16(kiLength, u'a');
        sIn16[iAt] = u'\xDC00';
        std::string sExpected8(kiLength, 'a');
        // Here three bytes take the place of one, so the expected text grows from 19 to 21 bytes.
        sExpected8.replace(iAt, 1, ksBad8);
        EXPECT_EQ(to_utf8(sIn16), sExpected8);
    }
}

// Random valid text, built from code points and encoded by the simple encoders above: ASCII
// runs of varying length alternate with code points drawn from all planes, surrogates excluded.
TEST(Utf, RandomValidTextRoundTrips) {
    // The fixed seed repeats the same sequence of numbers on each run, so a failure can be
    // reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_int_distribution<int> runLength(1, 20);
    std::uniform_int_distribution<int> textLength(0, 60);
    std::uniform_int_distribution<std::uint32_t> ascii(0x00, 0x7F);
    std::uniform_int_distribution<std::uint32_t> twoBytes(0x80, 0x7FF);
    // The range is shorter by the 0x800 surrogates that the shift below skips: 0xD7FF stays,
    // 0xD800 becomes 0xE000, and the largest value, 0xF7FF, becomes 0xFFFF.
    std::uniform_int_distribution<std::uint32_t> threeBytes(0x800, 0xFFFF - 0x800);
    std::uniform_int_distribution<std::uint32_t> supplementary(0x10000, 0x10FFFF);
    for (int iText = 0; iText < 2000; ++iText) {
        std::string sUtf8;
        std::u16string sUtf16;
        for (int iPart = textLength(random); iPart > 0; --iPart) {
            const int iKind = kind(random);
            // Kinds 0 and 1 give a run of 1 to 20 ASCII characters; kinds 2 to 4 give a single
            // code point of two, three or four UTF-8 bytes.
            for (int iRun = iKind <= 1 ? runLength(random) : 1; iRun > 0; --iRun) {
                char32_t c = ascii(random);
                if (iKind == 2) {
                    c = twoBytes(random);
                } else if (iKind == 3) {
                    // Skip the surrogate block by shifting the upper part of the range past it.
                    c = threeBytes(random);
                    c += c >= 0xD800 ? 0x800 : 0;
                } else if (iKind == 4) {
                    c = supplementary(random);
                }
                // Both texts grow from the same code point, so they remain two encodings of one
                // text.
                test::vAppendUtf8(sUtf8, c);
                test::vAppendUtf16(sUtf16, c);
            }
        }
        SCOPED_TRACE(hexGet<char16_t>(sUtf16));
        // The checked output is fed back into the opposite conversion, so both directions are
        // tried from generated and from converted input. The assertions stop at the first bad
        // text, which the trace above prints.
        const std::string sUtf8Out = to_utf8(sUtf16);
        ASSERT_EQ(sUtf8Out, sUtf8);
        ASSERT_EQ(to_utfWide(sUtf8Out), sUtf16);
        const std::u16string sUtf16Out = to_utfWide(sUtf8);
        ASSERT_EQ(sUtf16Out, sUtf16);
        ASSERT_EQ(to_utf8(sUtf16Out), sUtf8);
    }
}

}  // namespace
}  // namespace qel::str
