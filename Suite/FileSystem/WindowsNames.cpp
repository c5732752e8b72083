#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "Interfaces/FileSystem.h"

// The file names Windows cannot hold, checked on every platform: Windows refuses them outright,
// or opens a device in their place (`con.xml` is the console).
namespace qel::utilities {
namespace {

constexpr std::string_view ksReserved = "<>:\"/\\|?*";

// Names of devices that Windows finds in every folder, in any case and with any extension (the
// console's input and output buffers among them); the digits include the superscripts ¹ ² ³,
// which Windows counts as digits there.
constexpr std::array<std::string_view, 6> kDevices{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr std::array<std::string_view, 2> kNumberedDevices{"COM", "LPT"};
constexpr std::array<std::string_view, 3> kSuperscripts{"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

std::string sUpper(std::string_view sText) {
    std::string sResult(sText);
    std::transform(sResult.begin(), sResult.end(), sResult.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return sResult;
}

bool boDevice(std::string_view sStem) {
    const std::string sName = sUpper(sStem);
    if (std::find(kDevices.begin(), kDevices.end(), sName) != kDevices.end()) {
        return true;
    }
    for (const std::string_view sPrefix : kNumberedDevices) {
        if (!std::string_view(sName).starts_with(sPrefix)) {
            continue;
        }
        const std::string_view sNumber = std::string_view(sName).substr(sPrefix.size());
        if ((sNumber.size() == 1 && sNumber[0] >= '0' && sNumber[0] <= '9') ||
            std::find(kSuperscripts.begin(), kSuperscripts.end(), sNumber) != kSuperscripts.end()) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string sWindowsNameProblem(std::string_view sName) {
    for (const char c : sName) {
        if (static_cast<unsigned char>(c) < 0x20) {
            return "it holds a control character, which Windows does not allow in file names";
        }
        if (ksReserved.find(c) != std::string_view::npos) {
            return std::string("it holds the character ") + c +
                   ", which Windows does not allow in file names";
        }
    }
    if (sName.ends_with('.') || sName.ends_with(' ')) {
        return std::string("it ends with a ") + (sName.ends_with('.') ? "dot" : "space") +
               ", which Windows drops from file names";
    }
    // Windows ignores what follows the first dot, and spaces before it, when it looks for a
    // device name.
    std::string_view sStem = sName.substr(0, sName.find('.'));
    while (sStem.ends_with(' ')) {
        sStem.remove_suffix(1);
    }
    if (boDevice(sStem)) {
        return sUpper(sStem) +
               " is a device name on Windows, in any case and with any extension: the file "
               "would be the device";
    }
    return {};
}

}  // namespace qel::utilities
