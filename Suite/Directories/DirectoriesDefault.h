#pragma once

#include <filesystem>
#include <optional>
#include <string>

// What the default directories take from the platform: the environment, how a list of folders
// is written, and where the system and user directories are when the environment names none.
namespace qel::directories {

// The value of the environment variable `szName` as UTF-8; none when it is unset.
std::optional<std::string> environmentGet(const char* szName);

// What separates the user candidates in QEL_USER_DIRS: ':' on POSIX systems, ';' on Windows,
// where ':' follows every drive letter.
char cListSeparatorGet();

// The system directory when QEL_SYSTEM_DIR is unset.
std::filesystem::path systemFallbackGet();

// The user candidate when QEL_USER_DIRS gives none; empty when there is none.
std::filesystem::path userFallbackGet();

}  // namespace qel::directories
