#include <cerrno>

#include "Interfaces/FileSystem.h"

namespace qel::utilities {

// The errno values of the system category, which is what the POSIX file system gives.
SystemCause systemCauseOf(const std::error_code& error) {
    if (error.category() != std::system_category()) {
        return SystemCause::iOther;
    }
    switch (error.value()) {
        case EROFS:
            return SystemCause::iReadOnly;
        case EACCES:
        case EPERM:
            return SystemCause::iDenied;
        // A file in use in a way that keeps it from being replaced: what heldOpenError gives.
        case EBUSY:
            return SystemCause::iHeldOpen;
        default:
            return SystemCause::iOther;
    }
}

std::error_code heldOpenError() {
    return {EBUSY, std::system_category()};
}

}  // namespace qel::utilities
