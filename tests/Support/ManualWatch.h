#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/FolderWatch.h"
#include "Suite/FileSystem/PollingFolderWatch.h"
#include "Suite/FileSystem/PosixFileSystem.h"

namespace qel::test {

// The changes a test hands to a watcher, and the passing of its waits' time, so that what the
// watcher does follows the test's steps alone and never the clock.
class WatchControl {
public:
    // Hands one change of the folder `folder` (one of those the watch was started with) to the
    // watcher.
    void vChange(const std::filesystem::path& folder, const std::string& sName) {
        {
            std::lock_guard lock(m_mutex);
            std::size_t iFolder = 0;
            while (iFolder < m_folders.size() && m_folders[iFolder] != folder) {
                ++iFolder;
            }
            m_queue.push_back(utilities::FolderChange{iFolder, sName});
        }
        m_changed.notify_all();
    }

    // Lets the watcher's current wait for a time, if it waits for one, end as timed out.
    void vTimePass() {
        {
            std::lock_guard lock(m_mutex);
            ++m_iTimeouts;
        }
        m_changed.notify_all();
    }

    // Waits until the watcher took everything handed to it, delivered what it had to, and waits
    // again.
    void vSettle() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_boBlocked && m_queue.empty() && m_iTimeouts == 0; });
    }

    // Whether the watcher waits for a time: a burst window is open.
    bool boWindowOpen() {
        std::lock_guard lock(m_mutex);
        return m_boBlocked && m_boTimed;
    }

    std::vector<std::filesystem::path> foldersGet() {
        std::lock_guard lock(m_mutex);
        return m_folders;
    }

    void vFoldersSet(const std::vector<std::filesystem::path>& folders) {
        std::lock_guard lock(m_mutex);
        m_folders = folders;
    }

    utilities::FolderWatch::Waited wait(std::chrono::milliseconds timeout,
                                        std::vector<utilities::FolderChange>& changes) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_boWoken) {
                m_boWoken = false;
                return utilities::FolderWatch::Waited::iWoken;
            }
            if (!m_queue.empty()) {
                changes.insert(changes.end(), m_queue.begin(), m_queue.end());
                m_queue.clear();
                m_boBlocked = false;
                return utilities::FolderWatch::Waited::iChanges;
            }
            if (timeout.count() < 0) {
                m_iTimeouts = 0;
            } else if (m_iTimeouts > 0) {
                --m_iTimeouts;
                m_boBlocked = false;
                return utilities::FolderWatch::Waited::iTimedOut;
            }
            m_boBlocked = true;
            m_boTimed = timeout.count() >= 0;
            m_changed.notify_all();
            m_changed.wait(lock);
        }
    }

    void vWake() {
        {
            std::lock_guard lock(m_mutex);
            m_boWoken = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::filesystem::path> m_folders;
    std::deque<utilities::FolderChange> m_queue;
    int m_iTimeouts = 0;
    bool m_boWoken = false;
    bool m_boBlocked = false;
    bool m_boTimed = false;
};

class ManualWatch : public utilities::FolderWatch {
public:
    explicit ManualWatch(std::shared_ptr<WatchControl> pControl)
        : m_pControl(std::move(pControl)) {}
    Waited wait(std::chrono::milliseconds timeout,
                std::vector<utilities::FolderChange>& changes) override {
        return m_pControl->wait(timeout, changes);
    }
    void vWake() override { m_pControl->vWake(); }
    void vCheckNow() override {}
    std::size_t iPolledGet() const override { return 0; }
    std::size_t iKernelWatchesGet() const override { return 0; }

private:
    std::shared_ptr<WatchControl> m_pControl;
};

// The machine's file system, with a watch that the test drives.
class ManualWatchFileSystem : public utilities::PosixFileSystem {
public:
    std::unique_ptr<utilities::FolderWatch> watchStart(
        const std::vector<std::filesystem::path>& folders) override {
        m_pControl->vFoldersSet(folders);
        return std::make_unique<ManualWatch>(m_pControl);
    }
    WatchControl& control() { return *m_pControl; }

private:
    std::shared_ptr<WatchControl> m_pControl = std::make_shared<WatchControl>();
};

// The machine's file system, with the watch that compares folders, as file systems without
// change events get it; its interval never ends within a test, so only checks compare.
class PolledFileSystem : public utilities::PosixFileSystem {
public:
    std::unique_ptr<utilities::FolderWatch> watchStart(
        const std::vector<std::filesystem::path>& folders) override {
        return std::make_unique<utilities::PollingFolderWatch>(*this, folders,
                                                               std::chrono::hours(24));
    }
};

}  // namespace qel::test
