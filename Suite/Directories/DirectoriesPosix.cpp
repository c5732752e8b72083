#include <cstdlib>

#include "Suite/Directories/DirectoriesDefault.h"

namespace qel::directories {

std::optional<std::string> environmentGet(const char* szName) {
    const char* szValue = std::getenv(szName);
    return szValue == nullptr ? std::nullopt : std::optional<std::string>(szValue);
}

char cListSeparatorGet() {
    return ':';
}

std::filesystem::path systemFallbackGet() {
    return "/usr/share/qel";
}

// The folder qel of XDG_CONFIG_HOME, else of HOME/.config. A home that is not an absolute path
// is no home: it would name a different folder in every current directory.
std::filesystem::path userFallbackGet() {
    const std::filesystem::path config(environmentGet("XDG_CONFIG_HOME").value_or(""));
    if (config.is_absolute()) {
        return config / "qel";
    }
    const std::filesystem::path home(environmentGet("HOME").value_or(""));
    return home.is_absolute() ? home / ".config" / "qel" : std::filesystem::path();
}

}  // namespace qel::directories
