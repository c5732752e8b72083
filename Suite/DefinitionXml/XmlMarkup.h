#pragma once

#include <pugixml.hpp>

// What XML 1.0 requires of markup outside the elements that pugixml, as a tokenizer, leaves
// unchecked.
namespace qel::definition::xml {

// True for version="1.0", then optionally encoding="UTF-8" (any case), then optionally
// standalone="yes" or "no".
bool boDeclarationValid(pugi::xml_node declaration);

// The reason why a node outside the elements makes a document unreadable, or null for a comment
// or processing instruction that is well-formed. pugixml does not check that a comment holds no
// "--" and does not end in '-', nor that no processing instruction is named "xml" in any case
// (the declaration, which has that name, is a node of its own kind). The name of a processing
// instruction must also be ASCII, as the XML parsers of every edition agree on those names.
// Any other kind of node is a fault.
const char* szOutsideFault(pugi::xml_node node);

}  // namespace qel::definition::xml
