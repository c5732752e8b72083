#include <array>
#include <cstddef>
#include <cstdint>

#include "Bridge/Definition/QelDefinitionC.h"
#include "QelVersion.h"

// The version of the build.
namespace {

// The version as UTF-16 text, with its terminating zero; it is plain ASCII.
constexpr std::array<char16_t, std::size(qel::kVersion)> kVersionText = [] {
    std::array<char16_t, std::size(qel::kVersion)> text{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(qel::kVersion[i]);
    }
    return text;
}();

}  // namespace

extern "C" {

void qelVersionGet(const char16_t** ppText, int64_t* piLength) {
    if (ppText != nullptr) {
        *ppText = kVersionText.data();
    }
    if (piLength != nullptr) {
        *piLength = static_cast<std::int64_t>(kVersionText.size() - 1);
    }
}

}  // extern "C"
