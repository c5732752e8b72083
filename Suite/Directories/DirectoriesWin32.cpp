#include <windows.h>

#include <shlobj.h>

#include <cwchar>

#include "Interfaces/FileSystem.h"
#include "Interfaces/Utf.h"
#include "Suite/Directories/DirectoriesDefault.h"

namespace qel::directories {
namespace {

// The known folder `id` (roaming application data, program data); empty when Windows has none.
std::filesystem::path knownFolderGet(const KNOWNFOLDERID& id) {
    PWSTR pszFolder = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &pszFolder))) {
        folder = std::filesystem::path(pszFolder);
    }
    CoTaskMemFree(pszFolder);
    return folder;
}

}  // namespace

// Read as UTF-16, so that folders outside the system's code page keep their names.
std::optional<std::string> environmentGet(const char* szName) {
    const std::string sName(szName);
    const std::wstring sWideName(sName.begin(), sName.end());
    const wchar_t* pszValue = _wgetenv(sWideName.c_str());
    if (pszValue == nullptr) {
        return std::nullopt;
    }
    const std::wstring_view sValue(pszValue);
    return str::to_utf8(std::u16string(sValue.begin(), sValue.end()));
}

char cListSeparatorGet() {
    return ';';
}

// The shipped definitions of every user: "<ProgramData>\qel".
std::filesystem::path systemFallbackGet() {
    const std::filesystem::path data = knownFolderGet(FOLDERID_ProgramData);
    return data.empty() ? std::filesystem::path() : data / "qel";
}

// The user's own, which roam with the user's profile: "<roaming application data>\qel".
std::filesystem::path userFallbackGet() {
    std::filesystem::path roaming = knownFolderGet(FOLDERID_RoamingAppData);
    if (roaming.empty()) {
        roaming = utilities::pathOf(environmentGet("APPDATA").value_or(""));
    }
    return roaming.is_absolute() ? roaming / "qel" : std::filesystem::path();
}

}  // namespace qel::directories
