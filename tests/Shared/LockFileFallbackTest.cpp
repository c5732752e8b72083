// The owner-file locks that the shared-folder harness measures beside the refusal, on a local
// folder whose file system is made to keep its own locks within the machine.

#include "tests/Shared/LockFileFallback.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "Suite/FileSystem/PosixFileSystem.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using utilities::LockFailure;

// The machine's file system, with locks that stay within the machine as on an sshfs mount.
class LocalOnlyLocks : public utilities::PosixFileSystem {
public:
    std::unique_ptr<utilities::FileLockHandle> lockTry(const fs::path&,
                                                       LockFailure& failure) override {
        failure = LockFailure::iLocalOnly;
        return nullptr;
    }
};

class LockFileFallbackTest : public testing::Test {
protected:
    LockFileFallbackTest()
        : m_folder(fs::temp_directory_path() / ("qel-lockfile-" + std::to_string(::getpid()))) {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        std::ofstream(m_document) << "old";
    }
    ~LockFileFallbackTest() override { fs::remove_all(m_folder); }

    LockFileFallback::Options optionsOf(const std::string& sHost) const {
        LockFileFallback::Options options;
        options.sHost = sHost;
        options.staleAfter = std::chrono::milliseconds(2000);
        return options;
    }

    // Leaves an owner file as a holder on `sHost` with process `iPid` would, beating last
    // `iAgeSeconds` ago.
    void vOwnerLeave(const std::string& sHost, pid_t iPid, int iAgeSeconds) const {
        std::ifstream bootStream("/proc/sys/kernel/random/boot_id");
        std::string sBootId;
        std::getline(bootStream, sBootId);
        std::ofstream(m_owner) << sHost << '\n' << sBootId << '\n' << iPid << "\nleft\n";
        const timespec beat{::time(nullptr) - iAgeSeconds, 0};
        const timespec times[2] = {beat, beat};
        ASSERT_EQ(::utimensat(AT_FDCWD, m_owner.c_str(), times, 0), 0);
    }

    std::string sDocumentRead() const {
        std::ifstream stream(m_document);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    const fs::path m_folder;
    const fs::path m_document = m_folder / "c.xml";
    const fs::path m_lockPath = m_folder / "c.xml.lock";
    const fs::path m_owner = LockFileFallback::ownerPathOf(m_lockPath);
    LocalOnlyLocks m_inner;
};

TEST_F(LockFileFallbackTest, OneHolderAtATimeAcrossHosts) {
    LockFileFallback first(m_inner, optionsOf("a"));
    LockFileFallback second(m_inner, optionsOf("b"));
    LockFailure failure = LockFailure::iNone;
    auto pHeld = first.lockTry(m_lockPath, failure);
    ASSERT_NE(pHeld, nullptr);
    EXPECT_EQ(second.lockTry(m_lockPath, failure), nullptr);
    EXPECT_EQ(failure, LockFailure::iHeld);
    pHeld.reset();
    EXPECT_FALSE(fs::exists(m_owner));
    EXPECT_NE(second.lockTry(m_lockPath, failure), nullptr);
}

// Which owner files left behind are broken: a dead holder on this host at once, another host's
// only once its heartbeat is older than the stale time.
TEST_F(LockFileFallbackTest, StaleOwnersAreBrokenAndLiveOnesKept) {
    const pid_t iChild = ::fork();
    if (iChild == 0) {
        ::_exit(0);
    }
    ::waitpid(iChild, nullptr, 0);
    struct Case {
        std::string sHost;
        pid_t iPid;
        int iAgeSeconds;
        bool boTaken;
    };
    for (const Case& owner : {Case{"a", iChild, 0, true}, Case{"a", ::getpid(), 3600, false},
                              Case{"b", ::getpid(), 3600, true}, Case{"b", iChild, 0, false}}) {
        SCOPED_TRACE(owner.sHost + " " + std::to_string(owner.iAgeSeconds));
        vOwnerLeave(owner.sHost, owner.iPid, owner.iAgeSeconds);
        LockFileFallback fileSystem(m_inner, optionsOf("a"));
        LockFailure failure = LockFailure::iNone;
        EXPECT_EQ(fileSystem.lockTry(m_lockPath, failure) != nullptr, owner.boTaken);
        fs::remove(m_owner);
    }
}

// A holder whose owner file another host has taken meanwhile publishes nothing.
TEST_F(LockFileFallbackTest, ABrokenHolderPublishesNothing) {
    LockFileFallback fileSystem(m_inner, optionsOf("a"));
    LockFailure failure = LockFailure::iNone;
    auto pHeld = fileSystem.lockTry(m_lockPath, failure);
    ASSERT_NE(pHeld, nullptr);
    auto pWrite = fileSystem.writeBegin(m_document);
    ASSERT_NE(pWrite, nullptr);
    pWrite->stream() << "new";
    fs::remove(m_owner);
    vOwnerLeave("b", ::getpid(), 0);
    EXPECT_FALSE(pWrite->boReplace());
    EXPECT_EQ(sDocumentRead(), "old");
    pHeld.reset();
    EXPECT_TRUE(fs::exists(m_owner));
}

TEST_F(LockFileFallbackTest, AHolderPublishesWhileItHolds) {
    LockFileFallback fileSystem(m_inner, optionsOf("a"));
    LockFailure failure = LockFailure::iNone;
    auto pHeld = fileSystem.lockTry(m_lockPath, failure);
    ASSERT_NE(pHeld, nullptr);
    auto pWrite = fileSystem.writeBegin(m_document);
    pWrite->stream() << "new";
    EXPECT_TRUE(pWrite->boReplace());
    EXPECT_EQ(sDocumentRead(), "new");
}

}  // namespace
}  // namespace qel::test
