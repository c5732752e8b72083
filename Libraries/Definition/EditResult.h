#pragma once

#include <cstdint>
#include <string_view>

namespace qel::definition {

// What an edit that answers (`WriteAccess::itemSet`, `itemRemove`, `createDefinition` and
// `Admin::createDefinition`) did. Anything but `iDone` means that nothing was changed, in memory
// or on disk: a creation writes its document first and stores the new tree only once it is
// written, so its `iWriteFailed` leaves the level as it was (the form without an answer,
// `vCreateDefinition`, keeps the tree in memory instead). The values cross the C interface and
// reach managed code as they are: they never move, and new ones go at the end.
enum class EditResult : std::int32_t {
    iDone = 0,
    // The level is not locked by this write access.
    iNotLocked = 1,
    // The level has no item of the parent's id (nor is the parent the definition itself).
    iParentNotFound = 2,
    // The level holds the item's id below another parent: give that parent to change it, or
    // remove it first to move it.
    iBelowOtherParent = 3,
    // The definition id cannot name a document.
    iIllegalDefinitionId = 4,
    // The item id is empty or the definition's own id.
    iIllegalItemId = 5,
    // The system level is shipped, and not edited.
    iSystemLevel = 6,
    // The level has no folder, so no document can be there.
    iNoFolder = 7,
    // The document could not be written (full disk, read-only or vanished folder, ...); the
    // previous document stays whole.
    iWriteFailed = 8,
    // The level holds no item of that id.
    iItemNotFound = 9,
};

// The last value, for callers that check a value they were given.
inline constexpr EditResult kEditResultLast = EditResult::iItemNotFound;

// One fixed text per value. Where the forms without an answer report the same cause, the text
// is the one they report.
constexpr std::string_view sEditResultText(EditResult result) {
    switch (result) {
        case EditResult::iDone:
            return "Done";
        case EditResult::iNotLocked:
            return "Not locked at desired level";
        case EditResult::iParentNotFound:
            return "Parent node wasn't found";
        case EditResult::iBelowOtherParent:
            return "Item id already exists below another parent";
        case EditResult::iIllegalDefinitionId:
            return "Illegal definition id";
        case EditResult::iIllegalItemId:
            return "Illegal item id";
        case EditResult::iSystemLevel:
            return "You are not supposed to do changes at sys level.";
        case EditResult::iNoFolder:
            return "No path found at given level";
        case EditResult::iWriteFailed:
            return "Could not write the definition document";
        case EditResult::iItemNotFound:
            return "Item wasn't found at given level";
    }
    return "Unknown edit result";
}

}  // namespace qel::definition
