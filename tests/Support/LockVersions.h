#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qel::test {

// Numbered document versions of alternating lengths, long and short, each recognisable as a
// whole: a reader that sees a mix of two versions or a tail of an older one gets no number.
inline std::string sLockVersionGet(int iVersion) {
    constexpr std::size_t kaLengths[] = {200000, 16, 4000};
    const std::size_t iLength = kaLengths[static_cast<std::size_t>(iVersion) % 3];
    return "<version n=\"" + std::to_string(iVersion) + "\">" +
           std::string(iLength, static_cast<char>('a' + iVersion % 26)) + "</version>\n";
}

// The number of the version that `sContent` is exactly, or nothing.
inline std::optional<int> iLockVersionFind(std::string_view sContent) {
    constexpr std::string_view ksStart = "<version n=\"";
    if (!sContent.starts_with(ksStart)) {
        return std::nullopt;
    }
    int iVersion = -1;
    const char* pBegin = sContent.data() + ksStart.size();
    const auto result = std::from_chars(pBegin, sContent.data() + sContent.size(), iVersion);
    if (result.ec != std::errc() || iVersion < 0 || sLockVersionGet(iVersion) != sContent) {
        return std::nullopt;
    }
    return iVersion;
}

}  // namespace qel::test
