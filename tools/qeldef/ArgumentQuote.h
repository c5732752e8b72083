#pragma once

#include <cstddef>
#include <string>

namespace qel::qeldef {

// A command-line argument quoted as CommandLineToArgvW takes it apart again: always within
// quotes, each quote escaped by a backslash, and the backslashes before a quote or before the
// closing quote doubled. The tool runs git with it on Windows, and the Windows tests run the
// tool with it. Platform-free, so that the rule is tested in every build.
inline std::wstring sQuoted(const std::wstring& sArgument) {
    std::wstring sResult = L"\"";
    std::size_t iBackslashes = 0;
    for (const wchar_t c : sArgument) {
        if (c == L'\\') {
            ++iBackslashes;
            continue;
        }
        sResult.append(c == L'"' ? 2 * iBackslashes + 1 : iBackslashes, L'\\');
        iBackslashes = 0;
        sResult += c;
    }
    sResult.append(2 * iBackslashes, L'\\');
    return sResult + L"\"";
}

}  // namespace qel::qeldef
