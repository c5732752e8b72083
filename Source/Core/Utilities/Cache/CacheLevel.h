#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qel::cache {

// The levels a definition is stored at. A higher level overrides a lower one.
enum Level : std::int32_t { iSys = 0, iUser = 1, iProject = 2 };

// The level's name in text: "system", "user" or "project" (what the tool prints and takes).
constexpr std::string_view sLevelText(Level level) {
    switch (level) {
        case iSys:
            return "system";
        case iUser:
            return "user";
        case iProject:
            break;
    }
    return "project";
}

// The level that `sText` names, as sLevelText writes it, or "sys" for the system level; none
// for any other text.
constexpr std::optional<Level> levelOfText(std::string_view sText) {
    for (const Level level : {iSys, iUser, iProject}) {
        if (sLevelText(level) == sText) {
            return level;
        }
    }
    return sText == "sys" ? std::optional<Level>(iSys) : std::nullopt;
}

}  // namespace qel::cache
