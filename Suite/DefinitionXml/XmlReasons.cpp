#include "Suite/DefinitionXml/XmlReasons.h"

#include "Interfaces/XmlDocument.h"
#include "Suite/DefinitionXml/XmlLayout.h"

namespace qel::definition::xml {

static_assert(XmlDocument::iDepthMax == 1000, "kszReasonDepth names the depth limit");

namespace {

constexpr std::size_t kiShownMax = 40;

// The start of `s`, at most kiShownMax bytes, with "..." when cut.
std::string sShort(std::string_view s) {
    std::string sOut;
    for (const char c : s.substr(0, kiShownMax)) {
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
    std::string sReason = "not well-formed XML: ";
    switch (status) {
        case pugi::status_bad_pi:
            return sReason + "a bad processing instruction or declaration";
        case pugi::status_bad_comment:
            return sReason + "a bad comment";
        case pugi::status_bad_cdata:
            return sReason + "a bad CDATA section";
        case pugi::status_bad_doctype:
            return kszReasonDoctype;
        case pugi::status_bad_pcdata:
            return sReason + "bad text";
        case pugi::status_bad_start_element:
            return sReason + "a bad start tag";
        case pugi::status_bad_attribute:
            return sReason + "a bad attribute";
        case pugi::status_bad_end_element:
            return sReason + "a bad end tag";
        case pugi::status_end_element_mismatch:
            return sReason + "an end tag that does not match its start tag";
        default:
            return sReason + "unknown markup";
    }
}

std::string sNewerFormat(std::string_view sFormat) {
    return "written in format " + sShort(sFormat) + "; this program reads format " +
           std::to_string(kiFormat);
}

std::string sTooLarge(std::uint64_t iSizeMax) {
    constexpr std::uint64_t kiMiB = 1024ULL * 1024;
    return "larger than the limit of " + (iSizeMax % kiMiB == 0
                                              ? std::to_string(iSizeMax / kiMiB) + " MiB"
                                              : std::to_string(iSizeMax) + " bytes");
}

}  // namespace qel::definition::xml
