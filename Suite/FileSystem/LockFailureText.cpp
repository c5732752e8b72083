/*
 * Sorts system errors into lock failures and puts lock failures into words for a person. The two
 * functions share no state: one chooses the value after a failed call, the other gives its text.
 */
#include "Interfaces/FileSystem.h"

namespace qel::utilities {

std::string sLockFailureText(LockFailure failure) {
    // Without a default, a compiler that warns of unhandled enumerators points at a LockFailure
    // that has no text. The return below serves values outside the enumeration.
    switch (failure) {
        case LockFailure::iNone:
            return "locked";
        case LockFailure::iHeld:
            return "held by another writer";
        case LockFailure::iNoDocument:
            return "the document does not exist or is not a regular file";
        case LockFailure::iNotRegular:
            return "the lock file is not a regular file (a symbolic link, a directory or a "
                   "special file)";
        case LockFailure::iUnopenable:
            return "the lock file cannot be created or opened";
        case LockFailure::iNoFolder:
            return "the level has no folder";
        case LockFailure::iLocalOnly:
            return "the folder's file system keeps locks within this machine, so writers on other "
                   "machines could overwrite each other's edits";
        case LockFailure::iUnreadable:
            return "the document changed since it was read and cannot be read now; repair it "
                   "first (qeldef check names its faults)";
        case LockFailure::iReadOnly:
            return "the level's folder is on a read-only file system";
        case LockFailure::iDenied:
            return "no permission to create or open the lock file in the level's folder";
    }
    return "unknown failure";
}

// `otherwise` is the caller's own reading of the failure, kept when the cause is none of those
// named here. With iUnopenable passed, an error classed as iDenied gives iDenied, and one classed
// as iOther gives iUnopenable.
LockFailure lockFailureOf(const std::error_code& error, LockFailure otherwise) {
    switch (systemCauseOf(error)) {
        case SystemCause::iReadOnly:
            return LockFailure::iReadOnly;
        case SystemCause::iDenied:
            return LockFailure::iDenied;
        case SystemCause::iHeldOpen:
            return LockFailure::iHeld;
        case SystemCause::iOther:
            break;
    }
    return otherwise;
}

}  // namespace qel::utilities
