#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Source/Core/Utilities/Cache/CacheLevel.h"

// What the parts of the command-line tool share: the level names and the exit statuses.
namespace qel::qeldef {

using Level = cache::Level;

inline constexpr std::array<Level, 3> kLevels{cache::iSys, cache::iUser, cache::iProject};

// Exit statuses.
inline constexpr int kiExitSuccess = 0;
// The command failed: unknown definition or item, unreadable document, nothing saved, ...
inline constexpr int kiExitFailure = 1;
// The command line is wrong: usage on standard error.
inline constexpr int kiExitUsage = 2;
// The level document is locked by another writer; trying again later may succeed.
inline constexpr int kiExitLocked = 3;
// The level folder's file system cannot keep writers on other machines apart, so nothing is
// written there; trying again does not help.
inline constexpr int kiExitUnsharedLocks = 4;
// `merge`: a document could not be read as a definition (malformed, a newer format), so nothing
// was written and the path is left to git's own merge.
inline constexpr int kiExitNotMerged = 5;

// The one word for a level in every output, and what --level takes: system, user or project.
inline std::string_view sLevelName(Level level) {
    return cache::sLevelText(level);
}

// A level by its name; "sys" is a shorter spelling of "system".
inline std::optional<Level> levelParse(std::string_view sName) {
    return cache::levelOfText(sName);
}

}  // namespace qel::qeldef
