/*
 * Builds the texts that tell why a document is refused, and follows its tags to say which element
 * is to blame. Names and values taken from the document pass through one shortening and escaping
 * helper before they enter a message. The tag scan keeps a stack of open elements and a running
 * line count, and stops at the first end tag that does not match. Nothing is kept between calls.
 */
#include "Suite/DefinitionXml/XmlReasons.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "Interfaces/XmlDocument.h"
#include "Suite/DefinitionXml/XmlLayout.h"

namespace qel::definition::xml {

// The limit stands as digits inside a fixed string, so changing it fails the build here until the
// text is changed with it.
static_assert(XmlDocument::kiDepthMax == 1000, "kszReasonDepth names the depth limit");

namespace {

constexpr std::size_t kiShownMax = 40;

// The start of `s`, at most kiShownMax bytes, with "..." when cut.
std::string sShort(std::string_view s) {
    std::string sOut;
    for (const char c : s.substr(0, kiShownMax)) {
        // Where char is signed, a byte such as 0xC3 would be negative and index outside kacHex;
        // unsigned, it gives "\xC3".
        const auto iByte = static_cast<unsigned char>(c);
        if (iByte >= 0x20 && iByte < 0x7F) {
            sOut += c;
        } else {
            constexpr char kacHex[] = "0123456789ABCDEF";
            sOut += "\\x";
            sOut += kacHex[iByte >> 4];
            sOut += kacHex[iByte & 0x0F];
        }
    }
    // The cut counts bytes of the input, not of the output: 40 escaped bytes become 160 characters
    // before the dots.
    if (s.size() > kiShownMax) {
        sOut += "...";
    }
    return sOut;
}

}  // namespace

std::string sQuoted(std::string_view s) {
    return '"' + sShort(s) + '"';
}

std::string sParseReason(pugi::xml_parse_status status) {
    struct Detail {
        pugi::xml_parse_status status;
        const char* szText;
    };
    static constexpr Detail kaDetails[] = {
        {pugi::status_bad_pi, "a bad processing instruction or declaration"},
        {pugi::status_bad_comment, "a bad comment"},
        {pugi::status_bad_cdata, "a bad CDATA section"},
        {pugi::status_bad_pcdata, "bad text"},
        {pugi::status_bad_start_element, "a bad start tag"},
        {pugi::status_bad_attribute, "a bad attribute"},
        {pugi::status_bad_end_element, "a bad end tag"},
        {pugi::status_end_element_mismatch, "an end tag that does not match its start tag"},
    };
    const auto* pDetail = std::find_if(std::begin(kaDetails), std::end(kaDetails),
                                       [status](const Detail& d) { return d.status == status; });
    // A status without a row in the table still gets a reason, "unknown markup".
    return std::string("not well-formed XML: ") +
           (pDetail != std::end(kaDetails) ? pDetail->szText : "unknown markup");
}

std::string sNewerFormat(std::string_view sFormat) {
    return "written in format " + sShort(sFormat) + "; this program reads format " +
           std::to_string(kiFormat);
}

std::string sTooLarge(std::uint64_t iSizeMax) {
    constexpr std::uint64_t kiMiB = 1024ULL * 1024;
    // Only whole, nonzero multiples are told in MiB: 67108864 gives "64 MiB", 1500000 gives
    // "1500000 bytes", and 0 gives "0 bytes".
    return "larger than the limit of " + (iSizeMax > 0 && iSizeMax % kiMiB == 0
                                              ? std::to_string(iSizeMax / kiMiB) + " MiB"
                                              : std::to_string(iSizeMax) + " bytes");
}

TagReasons tagReasonsFind(std::string_view sText) {
    struct Open {
        std::string_view sName;
        std::size_t iLine;
    };
    // The names are views into sText; the messages copy them, so the result does not depend on the
    // text.
    std::vector<Open> open;
    std::size_t iLine = 1;
    std::size_t i = 0;
    // Moves past `sEnd`, counting lines; to the end when it never comes.
    const auto vSkipPast = [&](std::string_view sEnd) {
        const std::size_t iEnd = sText.find(sEnd, i);
        const std::size_t iTo = iEnd == std::string_view::npos ? sText.size() : iEnd + sEnd.size();
        // Line breaks inside skipped markup never reach the main loop, so they are counted here.
        iLine += static_cast<std::size_t>(
            std::count(sText.begin() + static_cast<std::ptrdiff_t>(i),
                       sText.begin() + static_cast<std::ptrdiff_t>(iTo), '\n'));
        i = iTo;
    };
    const auto sNameAt = [&sText](std::size_t iStart) {
        const std::size_t iNameEnd =
            std::min(sText.find_first_of(" \t\r\n/>", iStart), sText.size());
        return sText.substr(iStart, iNameEnd - iStart);
    };
    TagReasons reasons;
    while (i < sText.size()) {
        const std::size_t iTag = sText.find_first_of("<\n", i);
        if (iTag == std::string_view::npos) {
            break;
        }
        i = iTag + 1;
        if (sText[iTag] == '\n') {
            ++iLine;
            continue;
        }
        const std::string_view sRest = sText.substr(iTag);
        // The longer openings must be tested before "<!", or a comment holding '>' would end at
        // that character.
        if (sRest.starts_with("<!--")) {
            vSkipPast("-->");
        } else if (sRest.starts_with("<![CDATA[")) {
            vSkipPast("]]>");
        } else if (sRest.starts_with("<?")) {
            vSkipPast("?>");
        } else if (sRest.starts_with("<!")) {
            vSkipPast(">");
        } else if (sRest.starts_with("</")) {
            const std::string_view sName = sNameAt(iTag + 2);
            if (!open.empty() && open.back().sName != sName) {
                reasons.iMismatchAt = iTag + 2;
                reasons.sMismatch = ": " + sQuoted("</" + std::string(sName) + ">") +
                                    " where element " + sQuoted(open.back().sName) +
                                    " opened at line " + std::to_string(open.back().iLine) +
                                    " is still open";
                // Returning here leaves sUnclosed empty, so at most one of the two reasons is set.
                return reasons;
            }
            // An end tag with no element open is passed over without a reason.
            if (!open.empty()) {
                open.pop_back();
            }
            vSkipPast(">");
        } else {
            const Open element{sNameAt(i), iLine};
            // To the end of the start tag, past quoted values, which may hold '>' and '/'.
            char cQuote = 0;
            bool boEmpty = false;
            for (i += element.sName.size(); i < sText.size(); ++i) {
                const char c = sText[i];
                iLine += c == '\n' ? 1 : 0;
                if (cQuote != 0) {
                    if (c == cQuote) {
                        cQuote = 0;
                    }
                } else if (c == '"' || c == '\'') {
                    cQuote = c;
                } else if (c == '>') {
                    boEmpty = i > 0 && sText[i - 1] == '/';
                    break;
                }
            }
            // A start tag cut off by the end of the text counts as open, so it can be named as
            // unclosed.
            if (i >= sText.size() || !boEmpty) {
                open.push_back(element);
            }
            // Steps past the '>'; after a cut-off tag it goes one beyond the size, which ends the
            // outer loop.
            ++i;
        }
    }
    if (!open.empty()) {
        reasons.sUnclosed = ": element " + sQuoted(open.back().sName) + " opened at line " +
                            std::to_string(open.back().iLine) + " is not closed";
    }
    return reasons;
}

std::string sTwinSiblings(std::string_view sId) {
    return std::string(kszReasonSibling) + " " + sQuoted(sId);
}

}  // namespace qel::definition::xml
