// Uses the native library through its C interface alone, as managed code does: prints the
// library's version, then the merged item `red` of the definition `colours` in the example suite
// whose folder is argv[1] (its system, user and project folders).
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "Bridge/Definition/QelDefinitionC.h"

namespace {

// UTF-8 for UTF-16 text; a lone surrogate becomes U+FFFD.
std::string sUtf8Of(std::u16string_view sText) {
    std::string sOut;
    for (std::size_t i = 0; i < sText.size(); ++i) {
        std::uint32_t iCode = sText[i];
        // A high surrogate counts as half of a pair only when a low one follows. For 0xD83D 0xDE00
        // the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (iCode >= 0xD800 && iCode < 0xDC00 && i + 1 < sText.size() && sText[i + 1] >= 0xDC00 &&
            sText[i + 1] < 0xE000) {
            iCode = 0x10000 + ((iCode - 0xD800) << 10U) + (sText[i + 1] - 0xDC00U);
            // The low half is used up too; without this step it would be read again as a lone
            // surrogate.
            ++i;
        } else if (iCode >= 0xD800 && iCode < 0xE000) {
            iCode = 0xFFFD;
        }
        // The size of the code decides the number of bytes, from one to four. 0xE9 takes two: 0xC0
        // | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        if (iCode < 0x80) {
            sOut += static_cast<char>(iCode);
        } else if (iCode < 0x800) {
            sOut += static_cast<char>(0xC0U | (iCode >> 6U));
            sOut += static_cast<char>(0x80U | (iCode & 0x3FU));
        } else if (iCode < 0x10000) {
            sOut += static_cast<char>(0xE0U | (iCode >> 12U));
            sOut += static_cast<char>(0x80U | ((iCode >> 6U) & 0x3FU));
            sOut += static_cast<char>(0x80U | (iCode & 0x3FU));
        } else {
            sOut += static_cast<char>(0xF0U | (iCode >> 18U));
            sOut += static_cast<char>(0x80U | ((iCode >> 12U) & 0x3FU));
            sOut += static_cast<char>(0x80U | ((iCode >> 6U) & 0x3FU));
            sOut += static_cast<char>(0x80U | (iCode & 0x3FU));
        }
    }
    return sOut;
}

// The text of the calling thread's last failure.
std::string sErrorGet() {
    const char16_t* pText = nullptr;
    std::int64_t iLength = 0;
    // This must run on the thread whose call failed, before another call fails there.
    qelErrorGet(&pText, &iLength);
    return sUtf8Of(std::u16string_view(pText, static_cast<std::size_t>(iLength)));
}

}  // namespace

// The exit code is 0 when the item was printed, 1 when a call failed or the item is missing, and 2
// for a wrong number of arguments.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: native_smoke SUITE\n";
        return 2;
    }
    const char16_t* pVersion = nullptr;
    std::int64_t iVersionLength = 0;
    qelVersionGet(&pVersion, &iVersionLength);
    std::cout << "version " << sUtf8Of(std::u16string_view(pVersion, iVersionLength)) << '\n';

    const std::string sSuite = argv[1];
    const std::u16string sRoot(sSuite.begin(), sSuite.end());
    const std::u16string sSystem = sRoot + u"/system";
    const std::u16string sUser = sRoot + u"/user";
    const std::u16string sProject = sRoot + u"/project";
    QelAdmin* pAdmin = nullptr;
    // The folders must be set before the instance is fetched. `||` keeps this order and skips the
    // second call when the first one fails.
    if (qelLevelFoldersSet(sSystem.data(), static_cast<std::int32_t>(sSystem.size()), sUser.data(),
                           static_cast<std::int32_t>(sUser.size()), sProject.data(),
                           static_cast<std::int32_t>(sProject.size())) != iQelOk ||
        qelAdminInstanceGet(&pAdmin) != iQelOk) {
        std::cerr << sErrorGet() << '\n';
        return 1;
    }
    const std::u16string_view sDefinition = u"colours";
    const std::u16string_view sItem = u"red";
    QelItems* pItems = nullptr;
    const char16_t* pText = nullptr;
    const std::int64_t* pLengths = nullptr;
    std::int32_t iCount = 0;
    const std::int32_t iStatus = qelAdminItemGet(
        pAdmin, sDefinition.data(), static_cast<std::int32_t>(sDefinition.size()), sItem.data(),
        static_cast<std::int32_t>(sItem.size()), &pItems, &pText, &pLengths, &iCount);
    // Failure is assumed until the item has been printed, so both error branches only need to
    // write their message.
    int iExit = 1;
    if (iStatus != iQelOk) {
        std::cerr << sErrorGet() << '\n';
    } else if (iCount != 1) {
        // A missing item is no error status: the call succeeds with a count of 0.
        std::cerr << "colours/red not found\n";
    } else {
        // The id, name and description lie back to back. With lengths 3, 3 and 9 they start at
        // units 0, 3 and 6, and the view spans 15.
        const std::u16string_view sTexts(pText, pLengths[0] + pLengths[1] + pLengths[2]);
        std::cout << sUtf8Of(sTexts.substr(0, pLengths[0])) << ": "
                  << sUtf8Of(sTexts.substr(pLengths[0], pLengths[1])) << " ("
                  << sUtf8Of(sTexts.substr(pLengths[0] + pLengths[1], pLengths[2])) << ")\n";
        iExit = 0;
    }
    // The texts and lengths belong to `pItems`, so it is freed only after printing. A query that
    // finds nothing still hands out a handle, which is why this runs on that path too.
    qelItemsFree(pItems);
    qelAdminFree(pAdmin);
    return iExit;
}
