#pragma once

#include <cstdint>

#include "Source/Core/Utilities/Cache/CacheLevel.h"

namespace qel::bridge::definition {

// The native level for a managed level value: 0, 1 and 2 map to the system, user and project
// level. Any other value is reported as "Illegal level given" and gives the project level.
cache::Level levelConvert(std::int32_t level);

}  // namespace qel::bridge::definition
