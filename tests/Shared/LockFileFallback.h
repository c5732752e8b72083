#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tests/Support/ForwardingFileSystem.h"

namespace qel::test {

// The alternative to refusing where a folder's locks stay within one machine, kept so that the
// shared-folder harness can measure it beside the refusal: a lock given there is an owner file
// `<lock file>.owner` created exclusively, holding the holder's host, boot id, process id and a
// token of its own, whose modification time a heartbeat thread renews. An owner file is stale
// when its holder is gone from this host, or when it comes from another host and its heartbeat
// is older than `staleAfter`; a stale one is broken and the lock taken. A holder checks before
// publishing that its owner file is still its own and its heartbeat recent, and publishes
// nothing otherwise. Everything else goes to `inner`, which must outlive this object.
class LockFileFallback : public ForwardingFileSystem {
public:
    struct Options {
        // Whom owner files name as their host: a harness that runs two "machines" on one host
        // gives each its own name.
        std::string sHost;
        std::chrono::milliseconds staleAfter{5000};
        // Runs right before a holder that passed its check publishes: a harness stalls the
        // holder there.
        std::function<void()> beforePublish;
        // Told the content of each stale owner file broken.
        std::function<void(const std::string&)> onBreak;
    };

    LockFileFallback(utilities::FileSystem& inner, Options options);

    // The new version publishes only while the lock of `target`, when it is an owner file,
    // still holds.
    std::unique_ptr<utilities::AtomicWrite> writeBegin(
        const std::filesystem::path& target) override;
    // The inner lock, or an owner file where the inner file system keeps locks within one
    // machine.
    std::unique_ptr<utilities::FileLockHandle> lockTry(const std::filesystem::path& lockPath,
                                                       utilities::LockFailure& failure) override;

    // The owner file of the lock file at `lockPath`.
    static std::filesystem::path ownerPathOf(const std::filesystem::path& lockPath);

private:
    class Owned;
    class GuardedWrite;

    // Whether the owner file at `ownerPath`, read as `sContent`, may be broken.
    bool boStale(const std::filesystem::path& ownerPath, const std::string& sContent) const;
    // Removes the stale owner file whose content was `sContent`; leaves one that changed.
    void vBreak(const std::filesystem::path& ownerPath, const std::string& sContent) const;
    // Whether the held owner lock of the document `target`, if any, still holds.
    bool boStillHeld(const std::filesystem::path& target);

    const Options m_options;
    const std::string m_sBootId;
    std::mutex m_mutex;
    // The owner locks held, by the document they guard.
    std::map<std::filesystem::path, Owned*> m_owned;
};

}  // namespace qel::test
