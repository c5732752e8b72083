#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::utilities {

// A change seen in one watched folder: the entry `sName` was created, written, replaced by a
// rename, or removed. An empty `sName` stands for the whole folder: it was created or removed,
// or more changed than could be told one by one.
struct FolderChange {
    // The folder's place in the list the watch was started with.
    std::size_t iFolder = 0;
    std::string sName;
    friend bool operator==(const FolderChange&, const FolderChange&) = default;
};

// The changes of a fixed list of folders, one watch per folder however many files it holds. A
// folder that does not exist yet is watched for its creation. One thread waits for changes;
// any thread may wake it or ask for a check.
class FolderWatch {
public:
    enum class Waited : std::int32_t {
        // Changes were appended.
        iChanges,
        // The time given passed without a change.
        iTimedOut,
        // `vWake` was called.
        iWoken,
    };

    virtual ~FolderWatch() = default;

    // Waits up to `timeout` for changes and appends them to `changes`. A negative timeout waits
    // until a change or a wake.
    virtual Waited wait(std::chrono::milliseconds timeout, std::vector<FolderChange>& changes) = 0;
    // Makes the current or next `wait` return `iWoken` at once. Safe from any thread.
    virtual void vWake() = 0;
    // Makes the current or next `wait` compare what it polls at once, instead of at the end of
    // its interval. Safe from any thread.
    virtual void vCheckNow() = 0;
    // How many of the folders are polled, for want of change events.
    virtual std::size_t iPolledGet() const = 0;
    // How many kernel watches the watch holds.
    virtual std::size_t iKernelWatchesGet() const = 0;
};

// How often folders without change events are compared, in milliseconds, unless the
// environment variable QEL_WATCH_POLL_MS gives another positive number.
inline constexpr std::int64_t kiPollIntervalDefaultMs = 1000;
std::chrono::milliseconds pollIntervalGet();

}  // namespace qel::utilities
