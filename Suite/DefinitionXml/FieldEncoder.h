#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Fields into attribute text: each field plain when its bytes allow, else in base64.
namespace qel::definition::xml {

// The most bytes of a document that one byte of a field can take: `"` becomes `&quot;`.
constexpr std::size_t kiFieldExpansionMax = 6;

// Appends ` name="value"` for the field `sAttribute`: the value escaped when `sValue` is strict
// UTF-8 made of XML 1.0 characters, else ` name_b64="..."` with its bytes in base64.
void vFieldAppend(std::string& out, std::string_view sAttribute, std::string_view sValue);

}  // namespace qel::definition::xml
