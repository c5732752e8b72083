#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Base64 with the standard alphabet and padding, for field values that cannot be plain text.
namespace qel::definition::xml {

// Appends the base64 of the bytes of `s` to `out`.
void vBase64Append(std::string& out, std::string_view s);

// Decodes the `iSize` characters at `pData` in place; answers the length of the bytes, or npos.
// Only the canonical form is accepted: a multiple of four characters of the alphabet, padding
// only at the end, and zero in the bits that padding leaves unused.
std::size_t iBase64DecodeInPlace(char* pData, std::size_t iSize);

}  // namespace qel::definition::xml
