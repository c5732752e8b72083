/*
 * Derives a temporary file's name in two steps, a prefix fixed by the target's name and then a
 * random part, so leftovers of one target can be found by prefix.
 */
#include "Suite/FileSystem/TemporaryNames.h"

#include <array>
#include <cstdio>

namespace qel::utilities {
namespace {

std::uint64_t iNameHash(std::string_view sName) {
    std::uint64_t iHash = 0xcbf29ce484222325ULL;
    for (const char c : sName) {
        // Without the cast, bytes from 0x80 up would sign-extend where char is signed, changing
        // the hash between platforms.
        iHash = (iHash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return iHash;
}

}  // namespace

std::string sHex16(std::uint64_t iValue) {
    // Sixteen digits and snprintf's terminating null, which the returned string leaves out; 255
    // gives 00000000000000ff.
    std::array<char, 17> digits{};
    std::snprintf(digits.data(), digits.size(), "%016llx", static_cast<unsigned long long>(iValue));
    return std::string(digits.data(), 16);
}

std::string sTemporaryPrefixOf(std::string_view sTargetName) {
    return std::string(ksTemporaryPrefix) + sHex16(iNameHash(sTargetName)) + "-";
}

std::string sTemporaryNameOf(std::string_view sPrefix, std::uint64_t iRandom) {
    return std::string(sPrefix) + sHex16(iRandom) + std::string(ksTemporarySuffix);
}

}  // namespace qel::utilities
