#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Source/Core/Utilities/Cache/CacheLevel.h"

namespace qel::definition {

// What a watch of the level folders tells the hosts that subscribed to it, apart from the watch
// itself, so that a host's header names them without the watch's threads and marks.
//
// The levels at which a definition changed, in ascending order (all levels when a folder
// appeared or went, or when the kernel could not tell which entries changed).
using ChangedLevels = std::vector<cache::Level>;
// Called with the id of a definition that changed and its changed levels.
using ChangeCallback =
    std::function<void(const std::string& sDefinitionId, const ChangedLevels& levels)>;
// Names one subscription, for giving it up.
using Subscription = std::uint64_t;

// After a callback, further changes of the same definition within this window give a single
// callback more when it ends.
inline constexpr std::chrono::milliseconds kWatchBurstWindow{25};

}  // namespace qel::definition
