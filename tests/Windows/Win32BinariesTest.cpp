// What installers and Windows' own file properties read from the binaries of the build, read
// through Windows' own calls: the version resource of qeldef.exe and QelDefinitionNative.dll,
// and the application manifest of qeldef.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "QelVersion.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// The build's folder: this program is in tests/Windows below it.
fs::path buildFolder() {
    std::wstring sPath(32768, L'\0');
    sPath.resize(::GetModuleFileNameW(nullptr, sPath.data(), static_cast<DWORD>(sPath.size())));
    return fs::path(sPath).parent_path().parent_path().parent_path();
}

std::wstring sWideOf(std::string_view sAscii) {
    return {sAscii.begin(), sAscii.end()};
}

// The version resource of `file`, as GetFileVersionInfoW reads it; empty when it has none.
std::vector<char> versionInfoOf(const fs::path& file) {
    const DWORD iSize = ::GetFileVersionInfoSizeW(file.c_str(), nullptr);
    std::vector<char> info(iSize);
    if (iSize == 0 || ::GetFileVersionInfoW(file.c_str(), 0, iSize, info.data()) == 0) {
        info.clear();
    }
    return info;
}

// One text of the resource's US-English, Unicode table; empty when missing.
std::wstring sValueOf(std::vector<char>& info, std::wstring_view sName) {
    const std::wstring sKey = L"\\StringFileInfo\\040904b0\\" + std::wstring(sName);
    void* pValue = nullptr;
    UINT iLength = 0;
    if (info.empty() || ::VerQueryValueW(info.data(), sKey.c_str(), &pValue, &iLength) == 0 ||
        iLength == 0) {
        return {};
    }
    return {static_cast<const wchar_t*>(pValue), iLength - 1};
}

// The file version of the fixed part as "a.b.c.d".
std::wstring sFixedVersionOf(std::vector<char>& info) {
    void* pValue = nullptr;
    UINT iLength = 0;
    if (info.empty() || ::VerQueryValueW(info.data(), L"\\", &pValue, &iLength) == 0 ||
        iLength < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    const auto* pFixed = static_cast<const VS_FIXEDFILEINFO*>(pValue);
    return std::to_wstring(HIWORD(pFixed->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(pFixed->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(pFixed->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(pFixed->dwFileVersionLS));
}

TEST(Win32BinariesTest, QeldefAndTheDllCarryTheVersionOfTheBuild) {
    const std::string_view sVersion = kVersion;
    const std::wstring sRelease =
        sWideOf(sVersion.substr(0, sVersion.find('-'))) + L".0";  // VERSION, as four numbers
    struct Binary {
        fs::path file;
        std::wstring sOriginalName;
        std::wstring sDescription;
    };
    const std::array binaries = {
        Binary{buildFolder() / "tools" / "qeldef" / "qeldef.exe", L"qeldef.exe", L"qeldef"},
        Binary{buildFolder() / "Bridge" / "Definition" / "bin" / "QelDefinitionNative.dll",
               L"QelDefinitionNative.dll", L"native library"},
    };
    for (const Binary& binary : binaries) {
        SCOPED_TRACE(binary.file.string());
        std::vector<char> info = versionInfoOf(binary.file);
        ASSERT_FALSE(info.empty()) << "no version resource";
        EXPECT_EQ(sFixedVersionOf(info), sRelease);
        EXPECT_EQ(sValueOf(info, L"FileVersion"), sWideOf(sVersion));
        EXPECT_EQ(sValueOf(info, L"ProductVersion"), sWideOf(sVersion));
        EXPECT_EQ(sValueOf(info, L"ProductName"), L"QEL definitions");
        EXPECT_EQ(sValueOf(info, L"CompanyName"), L"The QEL definitions authors");
        EXPECT_EQ(sValueOf(info, L"OriginalFilename"), binary.sOriginalName);
        EXPECT_NE(sValueOf(info, L"FileDescription").find(binary.sDescription), std::wstring::npos);
        EXPECT_NE(sValueOf(info, L"LegalCopyright").find(L"The QEL definitions authors"),
                  std::wstring::npos);
    }
}

// The manifest that Windows reads when it starts qeldef.exe: resource 1 of type RT_MANIFEST.
TEST(Win32BinariesTest, QeldefAsksForUtf8AndLongPathsAsTheUser) {
    const fs::path qeldef = buildFolder() / "tools" / "qeldef" / "qeldef.exe";
    HMODULE hModule = ::LoadLibraryExW(qeldef.c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(hModule, nullptr);
    HRSRC hResource = ::FindResourceW(hModule, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(hResource, nullptr) << "qeldef.exe has no application manifest";
    HGLOBAL hData = ::LoadResource(hModule, hResource);
    ASSERT_NE(hData, nullptr);
    const std::string sManifest(static_cast<const char*>(::LockResource(hData)),
                                ::SizeofResource(hModule, hResource));
    ::FreeLibrary(hModule);
    for (const std::string_view sPart :
         {std::string_view{">UTF-8</activeCodePage>"}, std::string_view{">true</longPathAware>"},
          std::string_view{"<requestedExecutionLevel level=\"asInvoker\""}}) {
        EXPECT_NE(sManifest.find(sPart), std::string::npos) << sPart << " not in\n" << sManifest;
    }
}

}  // namespace
}  // namespace qel::test
