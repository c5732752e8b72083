#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

// The reasons for which the reader refuses a document, as it tells them.
namespace qel::definition::xml {

constexpr const char* kszReasonUnreadable = "cannot be read";
constexpr const char* kszReasonMemory = "out of memory";
constexpr const char* kszReasonUtf8 = "a byte that is not UTF-8";
constexpr const char* kszReasonUtf16 = "UTF-16 document: save it as UTF-8";
constexpr const char* kszReasonChar = "a character that XML does not allow";
constexpr const char* kszReasonTruncated = "truncated document";
constexpr const char* kszReasonComment = "a comment holding \"--\" or ending in \"-\"";
constexpr const char* kszReasonPi =
    "a processing instruction named \"xml\" or with a name that is not ASCII";
constexpr const char* kszReasonDoctype = "a document type declaration (DOCTYPE)";
constexpr const char* kszReasonCdata = "a CDATA section";
constexpr const char* kszReasonText = "text between elements";
constexpr const char* kszReasonDeclarationPlace =
    "an XML declaration that does not open the document";
constexpr const char* kszReasonDeclaration = "an XML declaration other than version 1.0 in UTF-8";
constexpr const char* kszReasonSecondRoot = "a second root element";
constexpr const char* kszReasonNoRoot = "no <definition> element";
constexpr const char* kszReasonNoId = "an element without an id";
constexpr const char* kszReasonLess = "a \"<\" in a value";
constexpr const char* kszReasonReference = "a bad reference in a value";
constexpr const char* kszReasonSibling = "two siblings with the same id";
constexpr const char* kszReasonDepth = "items nested more than 1000 levels deep";
constexpr const char* kszReasonFormatValue = "a format attribute that is not a format number";
// These are followed by the name they concern, quoted.
constexpr const char* kszReasonRoot = "unknown root element ";
constexpr const char* kszReasonElement = "unknown element ";
constexpr const char* kszReasonAttribute = "unknown attribute ";
constexpr const char* kszReasonRepeated = "field given twice: ";
constexpr const char* kszReasonBase64 = "bad base64 in ";

// `s` in double quotes, cut to its first few dozen bytes; any byte but printable ASCII shown as
// \xNN, so that a reason is one short line that is safe on a terminal.
std::string sQuoted(std::string_view s);

// What pugixml found not well-formed.
std::string sParseReason(pugi::xml_parse_status status);

// A document that names a newer format than this program reads, `sFormat` as found.
std::string sNewerFormat(std::string_view sFormat);

// A stream longer than `iSizeMax` bytes.
std::string sTooLarge(std::uint64_t iSizeMax);

// What following the start and end tags of `sText` finds (comments, processing instructions,
// CDATA and declarations skipped), for the reasons of a document that is not well-formed.
struct TagReasons {
    // For a document that ends before its elements do: what names the innermost element left
    // open, ": element \"item\" opened at line 5 is not closed"; empty when every element that
    // `sText` opens is closed, or when an end tag does not match.
    std::string sUnclosed;
    // The first end tag that does not end the innermost open element: the offset of its name
    // (where the parser stops) and what names both, ": \"</definition>\" where element \"item\"
    // opened at line 2 is still open"; npos and empty when every end tag matches.
    std::size_t iMismatchAt = std::string_view::npos;
    std::string sMismatch;
};

TagReasons tagReasonsFind(std::string_view sText);

// Two siblings with the id `sId`.
std::string sTwinSiblings(std::string_view sId);

}  // namespace qel::definition::xml
