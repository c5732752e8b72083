#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "Source/Core/Utilities/Cache/CacheLevel.h"

namespace qel::definition {

// What the release of a write access did with one locked level. The values are shared by every
// layer above (the C interface and the managed ones), so they never change meaning.
enum class SaveOutcome : std::int32_t {
    // The level's document now holds the level's tree.
    iSaved = 0,
    // The level holds no tree, so there was nothing to write; the document is as it was.
    iNothingToSave = 1,
    // The tree is deeper than a reader accepts, or its document would pass the size limit.
    iTooLarge = 2,
    // The document could not be written in full (no space, no permission, a folder gone, no
    // memory); it keeps its previous content whole, and the edits stay in memory.
    iWriteFailed = 3,
    // Another program holds the document open so that it cannot be replaced (on Windows, open
    // without delete sharing: a scanner, a backup or sync tool, an editor); it keeps its
    // previous content whole, and the edits stay in memory. Trying again later may succeed.
    iHeldOpen = 4,
};

// The outcome of each level that a release wrote, in ascending level order.
using SaveOutcomes = std::map<cache::Level, SaveOutcome>;

// A few words for the outcome, for people and logs.
constexpr std::string_view sSaveOutcomeText(SaveOutcome outcome) {
    switch (outcome) {
        case SaveOutcome::iSaved:
            return "saved";
        case SaveOutcome::iNothingToSave:
            return "nothing to save";
        case SaveOutcome::iTooLarge:
            return "the document would be deeper or larger than a reader accepts";
        case SaveOutcome::iWriteFailed:
            return "the document could not be written; it keeps its previous content";
        case SaveOutcome::iHeldOpen:
            return "another program has the document open; try again";
    }
    return "unknown outcome";
}

// Whether every level of `outcomes` is on disk as it is in memory.
inline bool boAllSaved(const SaveOutcomes& outcomes) {
    for (const auto& [level, outcome] : outcomes) {
        if (outcome != SaveOutcome::iSaved && outcome != SaveOutcome::iNothingToSave) {
            return false;
        }
    }
    return true;
}

}  // namespace qel::definition
