/*
 * Reports changes in a fixed set of folders to one waiting thread, through asynchronous directory
 * reads or, where these cannot serve, by comparing snapshots. boArm picks the way for a folder;
 * wait passes finished reads to vChangesTake, which starts the next read or arms the folder anew.
 * A folder never has both an open directory handle and a snapshot, and polling is final. A change
 * with an empty name stands for the whole folder.
 */
#include "Suite/FileSystem/Win32FolderWatch.h"

#include <algorithm>
#include <cstring>

#include "Suite/FileSystem/FolderAbove.h"

namespace qel::utilities {
namespace {

// Every change of an entry: created, removed, renamed, written or touched.
constexpr DWORD kiNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                 FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                                 FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_CREATION;

// One thread waits for at most this many handles, the wake event among them.
constexpr std::size_t kiWaitableFolders = MAXIMUM_WAIT_OBJECTS - 1;

// Bytes of change records per folder.
constexpr std::size_t kiBufferBytes = std::size_t{64} * 1024;

}  // namespace

// `fileSystem` is kept by reference and must outlive the watch. The cap of 24 hours keeps the time
// of the next check from overflowing.
Win32FolderWatch::Win32FolderWatch(const FileSystem& fileSystem,
                                   const std::vector<std::filesystem::path>& folders,
                                   std::chrono::milliseconds interval)
    : m_fileSystem(fileSystem),
      m_interval(std::min<std::chrono::milliseconds>(interval, std::chrono::hours(24))),
      m_nextCheck(Clock::now() + m_interval),
      m_wake(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    m_folders.reserve(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // Allocated one by one, because a pending read holds the address of the OVERLAPPED, which
        // must not move.
        auto pFolder = std::make_unique<Folder>();
        pFolder->path = folders[i];
        // Manual reset: waiting leaves it signalled, so the next pass in wait still finds the read
        // finished. boReadStart clears it.
        pFolder->event = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        pFolder->buffer.resize(kiBufferBytes / sizeof(DWORD));
        m_folders.push_back(std::move(pFolder));
        boArm(i);
    }
}

Win32FolderWatch::~Win32FolderWatch() {
    for (const std::unique_ptr<Folder>& pFolder : m_folders) {
        vWatchDrop(*pFolder);
    }
}

void Win32FolderWatch::vWatchDrop(Folder& folder) {
    if (!folder.directory.boOpen()) {
        return;
    }
    // The pending read must end before its buffer and OVERLAPPED may go.
    ::CancelIoEx(folder.directory.get(), &folder.overlapped);
    DWORD iBytes = 0;
    ::GetOverlappedResult(folder.directory.get(), &folder.overlapped, &iBytes, TRUE);
    // Move assignment swaps, so the temporary takes the old handle and closes it at the end of
    // this statement.
    folder.directory = Handle();
    folder.boSelf = false;
    m_iKernelWatches.fetch_sub(1);
}

// Dropping the kernel watch frees its place for another folder. boArm turns back once a snapshot
// is set, so m_iPolled counts a folder once.
void Win32FolderWatch::vPollStart(std::size_t i) {
    Folder& folder = *m_folders[i];
    vWatchDrop(folder);
    folder.snapshot.emplace(m_fileSystem, folder.path);
    m_iPolled.fetch_add(1);
}

// Success means the read is pending, not that something changed. The system collects changes
// between reads on the same open handle, so starting again leaves no gap.
bool Win32FolderWatch::boReadStart(Folder& folder) {
    ::ResetEvent(folder.event.get());
    folder.overlapped = OVERLAPPED{};
    folder.overlapped.hEvent = folder.event.get();
    return ::ReadDirectoryChangesW(folder.directory.get(), folder.buffer.data(),
                                   static_cast<DWORD>(folder.buffer.size() * sizeof(DWORD)), FALSE,
                                   kiNotifyFilter, nullptr, &folder.overlapped, nullptr) != 0;
}

bool Win32FolderWatch::boArm(std::size_t i) {
    Folder& folder = *m_folders[i];
    if (folder.snapshot || folder.path.empty()) {
        return false;
    }
    for (int iAttempt = 0; iAttempt < 4; ++iAttempt) {
        vWatchDrop(folder);
        const std::filesystem::path existing = existingAbove(folder.path, m_fileSystem);
        // vWatchDrop has just given back this folder's own place: with 63 watches in use, arming
        // one of them again counts 62 and passes, while a 64th folder is polled.
        if (existing.empty() || !m_wake.boOpen() || !folder.event.boOpen() ||
            m_fileSystem.boOnNetwork(existing) || m_iKernelWatches.load() >= kiWaitableFolders) {
            vPollStart(i);
            return false;
        }
        folder.directory = handleOpen(existing, FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
        if (!folder.directory.boOpen()) {
            continue;  // Gone meanwhile: its parent is tried.
        }
        // Counted before the read starts, since vWatchDrop subtracts one for an open handle even
        // when the start failed.
        m_iKernelWatches.fetch_add(1);
        if (!boReadStart(folder)) {
            vPollStart(i);
            return false;
        }
        folder.boSelf = existing == folder.path;
        // A folder created while its parent was being armed would go unseen by the parent.
        if (folder.boSelf || !m_fileSystem.boIsDirectory(folder.path)) {
            return folder.boSelf;
        }
    }
    // After four rounds a parent still being watched is kept; polling starts only if the last open
    // failed.
    if (!folder.directory.boOpen()) {
        vPollStart(i);
    }
    return folder.boSelf;
}

void Win32FolderWatch::vChangesTake(std::size_t i, std::vector<FolderChange>& changes) {
    Folder& folder = *m_folders[i];
    DWORD iBytes = 0;
    const bool boRead =
        ::GetOverlappedResult(folder.directory.get(), &folder.overlapped, &iBytes, FALSE) != 0;
    // With `C:\a\b\c` awaited and only `C:\a` present, creating `b` moves the watch down to it and
    // reports nothing; creating `c` then reports all of `c`.
    if (!folder.boSelf) {
        // Something changed in the parent that stands in: perhaps the folder appeared.
        if (boArm(i)) {
            changes.push_back(FolderChange{i, {}});
        }
        return;
    }
    if (!boRead || iBytes == 0) {
        // More changed than the buffer held, or the folder itself went: the whole folder.
        changes.push_back(FolderChange{i, {}});
        boArm(i);
        return;
    }
    const auto* pBytes = reinterpret_cast<const std::byte*>(folder.buffer.data());
    for (std::size_t iAt = 0; iAt < iBytes;) {
        // Copies the 12 fixed bytes, then the name, whose length is in bytes and which has no
        // terminator: `a.txt` has length 10 and gives 5 characters.
        FILE_NOTIFY_INFORMATION record{};
        std::memcpy(&record, pBytes + iAt, offsetof(FILE_NOTIFY_INFORMATION, FileName));
        std::wstring sName(record.FileNameLength / sizeof(wchar_t), L'\0');
        std::memcpy(sName.data(), pBytes + iAt + offsetof(FILE_NOTIFY_INFORMATION, FileName),
                    record.FileNameLength);
        changes.push_back(FolderChange{i, sUtf8Of(sName)});
        if (record.NextEntryOffset == 0) {
            break;
        }
        iAt += record.NextEntryOffset;
    }
    // The next read overwrites the buffer, so it starts only after the records are copied out.
    if (!boReadStart(folder)) {
        changes.push_back(FolderChange{i, {}});
        boArm(i);
    }
}

FolderWatch::Waited Win32FolderWatch::wait(std::chrono::milliseconds timeout,
                                           std::vector<FolderChange>& changes) {
    const Clock::time_point deadline =
        timeout.count() < 0 ? Clock::time_point::max() : Clock::now() + timeout;
    const std::size_t iBefore = changes.size();
    for (;;) {
        // A wake goes before changes: finished reads stay signalled for the next call. Wakes made
        // before this point merge into one.
        if (m_boWoken.exchange(false)) {
            return Waited::iWoken;
        }
        const Clock::time_point now = Clock::now();
        if (m_boCheck.exchange(false) || (m_iPolled.load() > 0 && now >= m_nextCheck)) {
            for (std::size_t i = 0; i < m_folders.size(); ++i) {
                if (m_folders[i]->snapshot) {
                    m_folders[i]->snapshot->vCompare(i, changes);
                }
            }
            m_nextCheck = now + m_interval;
        }
        // The wake event comes first, so watched[n] belongs to events[n + 1]. Both lists are
        // rebuilt in each pass, since taking changes can close a watch.
        std::vector<HANDLE> events{m_wake.get()};
        std::vector<std::size_t> watched;
        for (std::size_t i = 0; i < m_folders.size(); ++i) {
            if (m_folders[i]->directory.boOpen()) {
                events.push_back(m_folders[i]->event.get());
                watched.push_back(i);
            }
        }
        // What finished already is taken before waiting.
        for (std::size_t iAt = 0; iAt < watched.size(); ++iAt) {
            if (::WaitForSingleObject(events[iAt + 1], 0) == WAIT_OBJECT_0) {
                vChangesTake(watched[iAt], changes);
            }
        }
        if (changes.size() != iBefore) {
            return Waited::iChanges;
        }
        // Tested after finished reads were taken, so a timeout of zero still collects them.
        if (now >= deadline) {
            return Waited::iTimedOut;
        }
        Clock::time_point until = deadline;
        if (m_iPolled.load() > 0) {
            until = std::min(until, m_nextCheck);
        }
        // Rounding up avoids spinning on zero-length waits: 0.4 ms left becomes 1 ms. The cap
        // stays one below INFINITE, and a longer wait goes round again. The result is not needed,
        // as the next pass tests flags and events itself.
        const auto iWaitMs = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        ::WaitForMultipleObjects(
            static_cast<DWORD>(events.size()), events.data(), FALSE,
            static_cast<DWORD>(std::clamp<std::int64_t>(iWaitMs, 0, std::int64_t{INFINITE} - 1)));
    }
}

// The flag is set before the event, so that a waiter roused by the event finds it.
void Win32FolderWatch::vWake() {
    m_boWoken.store(true);
    ::SetEvent(m_wake.get());
}

// Does not end a wait by itself: wait returns only if the comparison adds a change.
void Win32FolderWatch::vCheckNow() {
    m_boCheck.store(true);
    ::SetEvent(m_wake.get());
}

}  // namespace qel::utilities
