#pragma once

#include <cstddef>

// Attribute text back into fields: raw attribute values decoded as XML 1.0 does without a DTD,
// and attribute names mapped to the fields they carry.
namespace qel::definition::xml {

// The field an attribute carries: 0 id, 1 name, 2 description, or -1 for none; `boBase64` tells
// whether in base64.
int iFieldOf(const char* szName, bool& boBase64);

// Decodes the raw attribute value `pValue`, which ends in a terminator, in place: references
// replaced, each TAB, LF, CR or CR LF turned into one space. Answers the decoded length, or npos
// with `pFault` at the '<', or the '&' of the reference, that is not well-formed.
std::size_t iValueDecodeInPlace(char* pValue, const char*& pFault);

}  // namespace qel::definition::xml
