#pragma once

#include <cstdint>

namespace qel::cache {

// The levels a definition is stored at. A higher level overrides a lower one.
enum Level : std::int32_t { iSys = 0, iUser = 1, iProject = 2 };

}  // namespace qel::cache
