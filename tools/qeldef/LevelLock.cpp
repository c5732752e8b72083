/*
 * Repeats a caller's attempt to take a level's lock, and turns the reason of a final refusal into
 * a Failure with its exit status and code. vLockWaited never holds the lock itself: the callback
 * must keep what it took, as iLockRun does in a pointer it captures. Only a lock held elsewhere is
 * waited for; the other reasons end the loop at once.
 */
#include "tools/qeldef/LevelLock.h"

#include <chrono>
#include <thread>

#include "Interfaces/FileLock.h"
#include "tools/qeldef/Failure.h"
#include "tools/qeldef/Output.h"
#include "tools/qeldef/Snapshots.h"

namespace qel::qeldef {
namespace {

namespace fs = std::filesystem;

// How often a writer that waits for a lock held elsewhere tries again.
constexpr std::chrono::milliseconds kLockRetry{50};

// The holder is looked up after the last attempt failed, so it may already be gone; the message
// then leaves the name out. sBy is built before the holder is moved into the Failure.
Failure heldFailure(Level level, const std::string& sDefinition, const fs::path& document) {
    std::optional<utilities::LockHolder> holder =
        utilities::FileLock::holderGet(utilities::fileSystemDefault(), document);
    const std::string sBy = holder ? " (held by " + sHolderText(*holder) + ")" : "";
    return Failure(kiExitLocked, ksCodeLocked,
                   sDocumentName(level, sDefinition) + " is being edited elsewhere" + sBy +
                       "; try again, or give --wait SECONDS",
                   std::move(holder));
}

}  // namespace

void vLockWaited(const std::function<utilities::LockFailure(std::error_code&)>& lockTry,
                 Level level, const std::string& sDefinition, const fs::path& document,
                 double dWaitSeconds) {
    // The steady clock keeps the wait right when the system time is changed. A wait of 0 gives
    // exactly one attempt.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(dWaitSeconds));
    std::error_code cause;
    for (utilities::LockFailure failure = lockTry(cause); failure != utilities::LockFailure::iNone;
         failure = lockTry(cause)) {
        // The system's own words after the reason, where it gave any.
        const std::string sCause = cause ? ": " + cause.message() : "";
        switch (failure) {
            case utilities::LockFailure::iHeld:
                // The time is checked before the pause, so the last attempt can come up to about
                // one pause late: with 0.12 seconds the tries fall near 0, 50, 100 and 150 ms. The
                // continue belongs to the for loop, whose step calls lockTry again.
                if (std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(kLockRetry);
                    continue;
                }
                throw heldFailure(level, sDefinition, document);
            case utilities::LockFailure::iLocalOnly:
                throw Failure(kiExitUnsharedLocks, ksCodeLocalLocks,
                              "cannot lock " + sDocumentName(level, sDefinition) + " in " +
                                  document.parent_path().string() + ": " +
                                  utilities::sLockFailureText(failure) +
                                  "; edit it on the machine that holds the folder");
            case utilities::LockFailure::iNoDocument:
                throw Failure(kiExitFailure, ksCodeLock,
                              "cannot create " + sDocumentName(level, sDefinition) + " at " +
                                  document.string() + sCause);
            // Names the lock file rather than the document, since that is the file the system's
            // error concerns.
            default:
                throw Failure(kiExitFailure, ksCodeLock,
                              "cannot lock " + sDocumentName(level, sDefinition) + ": " +
                                  utilities::FileLock::lockPathOf(document).string() + ": " +
                                  utilities::sLockFailureText(failure) + sCause);
        }
    }
}

}  // namespace qel::qeldef
