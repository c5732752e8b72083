/*
 * Judges nodes that pugixml has already parsed, changing nothing in them. The declaration gets a
 * plain yes or no, any other node a reason text or null, and the caller works out where the fault
 * lies. No state is kept between calls, so their order is free.
 */
#include "Suite/DefinitionXml/XmlMarkup.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Suite/DefinitionXml/XmlReasons.h"

namespace qel::definition::xml {
namespace {

// Folds only `sz`, so `szLower` must already be lower case: "UTF-8" matches "utf-8", but a capital
// in `szLower` matches nothing.
bool boAsciiEqualCaseless(const char* sz, const char* szLower) {
    for (; *sz != 0 && *szLower != 0; ++sz, ++szLower) {
        char c = *sz;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != *szLower) {
            return false;
        }
    }
    // Both must end together, so "utf" does not pass for "utf-8".
    return *sz == 0 && *szLower == 0;
}

}  // namespace

bool boDeclarationValid(pugi::xml_node declaration) {
    pugi::xml_attribute attribute = declaration.first_attribute();
    if (!attribute || std::strcmp(attribute.name(), "version") != 0 ||
        std::strcmp(attribute.value(), "1.0") != 0) {
        return false;
    }
    attribute = attribute.next_attribute();
    if (attribute && std::strcmp(attribute.name(), "encoding") == 0) {
        if (!boAsciiEqualCaseless(attribute.value(), "utf-8")) {
            return false;
        }
        attribute = attribute.next_attribute();
    }
    if (attribute && std::strcmp(attribute.name(), "standalone") == 0) {
        if (std::strcmp(attribute.value(), "yes") != 0 &&
            std::strcmp(attribute.value(), "no") != 0) {
            return false;
        }
        attribute = attribute.next_attribute();
    }
    // The cursor moves only past accepted attributes, so one left here is unknown, repeated or out
    // of order, such as an encoding after standalone.
    return !attribute;
}

const char* szOutsideFault(pugi::xml_node node) {
    switch (node.type()) {
        case pugi::node_comment: {
            const std::string_view sText = node.value();
            // A text of "a-" holds no "--" itself, but its last '-' would join the closing "-->".
            const bool boValid = sText.find("--") == std::string_view::npos &&
                                 (sText.empty() || sText.back() != '-');
            return boValid ? nullptr : kszReasonComment;
        }
        case pugi::node_pi: {
            const std::string_view sName = node.name();
            const bool boValid = !boAsciiEqualCaseless(sName.data(), "xml") &&
                                 std::all_of(sName.begin(), sName.end(), [](char c) {
                                     // Where char is signed, bytes from 0x80 up are negative and
                                     // would pass without the cast.
                                     return static_cast<unsigned char>(c) < 0x80;
                                 });
            return boValid ? nullptr : kszReasonPi;
        }
        case pugi::node_doctype:
            return kszReasonDoctype;
        case pugi::node_cdata:
            return kszReasonCdata;
        case pugi::node_declaration:
            return kszReasonDeclarationPlace;
        default:
            return kszReasonText;
    }
}

}  // namespace qel::definition::xml
