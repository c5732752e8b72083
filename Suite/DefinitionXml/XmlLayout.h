#pragma once

#include <string_view>

// The names of a level document's markup, shared by its reader and its writer.
namespace qel::definition::xml {

constexpr std::string_view ksDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* kszRoot = "definition";
constexpr const char* kszItem = "item";

// The format this program reads and writes. Format 1 carries no attribute for it; from format 2
// on the root element carries `format="N"`.
constexpr int kiFormat = 1;
constexpr const char* kszFormat = "format";

}  // namespace qel::definition::xml
