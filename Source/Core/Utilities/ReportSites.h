#pragma once

#include <string_view>

// The functions that reports name, as hosts see them in `AssertInfo::function()`: the qualified
// names of the checking functions, written as the host's tools print them.
namespace qel::utilities {

inline constexpr std::string_view ksSiteLock =
    "qel::cache::CacheWriteAccess<class qel::definition::CacheLevels<enum qel::cache::Level> "
    ">::boLock";
inline constexpr std::string_view ksSiteAdminCreate = "qel::definition::Admin::vCreateDefinition";
inline constexpr std::string_view ksSiteWriteAccessGet = "qel::definition::Admin::writeAccessGet";
inline constexpr std::string_view ksSiteCreateIfAbsent = "qel::definition::Admin::createIfAbsent";
inline constexpr std::string_view ksSiteWriteBack = "qel::definition::WriteAccess::~WriteAccess";
inline constexpr std::string_view ksSiteRelease = "qel::definition::WriteAccess::release";
inline constexpr std::string_view ksSiteAccessCreate =
    "qel::definition::WriteAccess::vCreateDefinition";
inline constexpr std::string_view ksSiteLockTimeCreate =
    "qel::definition::WriteAccess::vCreateFileIfNotAtLevel";
inline constexpr std::string_view ksSiteAccessItemSet = "qel::definition::WriteAccess::vItemSet";
inline constexpr std::string_view ksSiteAccessItemRemove =
    "qel::definition::WriteAccess::vItemRemove";
inline constexpr std::string_view ksSiteAccessItemMove = "qel::definition::WriteAccess::vItemMove";
inline constexpr std::string_view ksSitePath =
    "qel::utilities::CacheFilesAtLevels<class qel::definition::CacheLevels<enum "
    "qel::cache::Level>,enum qel::cache::Level>::path";
inline constexpr std::string_view ksSiteFolderCreate =
    "qel::utilities::CacheFilesAtLevels<class qel::definition::CacheLevels<enum "
    "qel::cache::Level>,enum qel::cache::Level>::vCreateFolderIfNotAtLevel";
inline constexpr std::string_view ksSiteItemSet =
    "qel::definition::CacheLevels<enum qel::cache::Level>::vItemSet";
inline constexpr std::string_view ksSiteItemRemove =
    "qel::definition::CacheLevels<enum qel::cache::Level>::vItemRemove";
inline constexpr std::string_view ksSiteWatch = "qel::definition::DefinitionWatch::vRun";
inline constexpr std::string_view ksSiteLevelConvert = "qel::bridge::definition::levelConvert";

}  // namespace qel::utilities
