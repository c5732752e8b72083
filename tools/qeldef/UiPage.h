#pragma once

#include <span>
#include <string_view>

// The editor page's files, compiled into the tool from tools/qeldef/ui when it is built.
namespace qel::qeldef {

struct UiFile {
    std::string_view sName;
    // The Content-Type it is served with.
    std::string_view sType;
    std::string_view sText;
};

std::span<const UiFile> uiFilesGet();

// The file of that name; it must be one of them.
const UiFile& uiFileGet(std::string_view sName);

}  // namespace qel::qeldef
