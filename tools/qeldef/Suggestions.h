#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::qeldef {

// The candidate nearest to `sTyped` by edit distance, when it is near enough to be what was
// meant: at most a third of the typed length apart, and at least one edit allowed.
std::optional<std::string> nearestGet(std::string_view sTyped,
                                      const std::vector<std::string>& candidates);

}  // namespace qel::qeldef
