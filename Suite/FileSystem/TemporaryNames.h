#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::utilities {

// The names of the temporary files that atomic writes make beside their target, alike on every
// platform: ".qel-<hash of the target's name>-<random>.tmp", the same length for every target,
// however long its name, and recognisable as belonging to that target.
inline constexpr std::string_view ksTemporaryPrefix = ".qel-";
inline constexpr std::string_view ksTemporarySuffix = ".tmp";

// `iValue` as 16 lowercase hexadecimal digits.
std::string sHex16(std::uint64_t iValue);
// What the names of the temporary files of a target named `sTargetName` (its file name alone,
// in UTF-8) begin with: ".qel-<hash>-". The hash is FNV-1a of the name's bytes: a fixed-length
// tag, not a secret.
std::string sTemporaryPrefixOf(std::string_view sTargetName);
// One temporary file's name: `sPrefix`, `iRandom` as 16 digits, and the suffix.
std::string sTemporaryNameOf(std::string_view sPrefix, std::uint64_t iRandom);

}  // namespace qel::utilities
