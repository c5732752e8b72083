#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/CachedAttributes.h"
#include "tests/Support/MemoryLevels.h"
#include "tests/Support/Trees.h"

// Level folders on a network share, seen through a client whose attribute cache misses what
// other machines saved: a refresh and a writer under its lock still find every such save.
namespace qel::definition {
namespace {

using cache::iProject;
using Call = test::FaultyFileSystem::Call;
using test::node;

// A client that, like sshfs, examines an open file by its path: another machine saves while a
// document is read, and the version given with the old content is that of the new save.
class PathAttributes : public test::CachedAttributes {
public:
    using CachedAttributes::CachedAttributes;

    // Runs `save` once, inside the next read of a document, after the content was read.
    void vSaveDuringRead(std::function<void()> save) { m_save = std::move(save); }

    Read read(const std::filesystem::path& path, std::uint64_t iSizeMax, std::string& content,
              utilities::FileVersion& version) const override {
        const Read result = CachedAttributes::read(path, iSizeMax, content, version);
        if (m_save && path.extension() == ".xml") {
            std::exchange(m_save, nullptr)();
            version = *innerGet().versionGet(path);
        }
        return result;
    }

private:
    mutable std::function<void()> m_save;
};

class NetworkClientTest : public testing::Test {
protected:
    NetworkClientTest() : m_client(m_levels.fileSystem()) {
        m_levels.vWrite(iProject, node("def", {"a"}));
    }

    test::AssertCapture m_capture;
    test::MemoryLevels m_levels;
    test::CachedAttributes m_client;
};

TEST_F(NetworkClientTest, ARefreshSeesAnotherMachinesSave) {
    Admin admin(m_client);
    ASSERT_NE(admin.pItemGet("def", "a"), nullptr);
    m_levels.vWrite(iProject, node("def", {"a", "b"}));
    const WriteAccess refreshed = admin.writeAccessGet("def");
    EXPECT_NE(refreshed.pItemGet("b"), nullptr);
}

// The content read and the version given with it are of two saves: the refresh after must read
// the newer one still.
TEST_F(NetworkClientTest, ASaveDuringAReadIsReadLater) {
    PathAttributes client(m_levels.fileSystem());
    Admin admin(client);
    client.vSaveDuringRead([this] { m_levels.vWrite(iProject, node("def", {"a", "b"})); });
    ASSERT_NE(admin.pItemGet("def", "a"), nullptr);
    ASSERT_EQ(admin.pItemGet("def", "b"), nullptr);
    const WriteAccess refreshed = admin.writeAccessGet("def");
    EXPECT_NE(refreshed.pItemGet("b"), nullptr);
}

// The other machine saves after this writer's refresh and before its lock: the writer must read
// that save under the lock, or its write-back would replace it.
TEST_F(NetworkClientTest, AWriterKeepsASaveMadeElsewhereBeforeItsLock) {
    Admin admin(m_client);
    ASSERT_NE(admin.pItemGet("def", "a"), nullptr);
    WriteAccess access = admin.writeAccessGet("def");
    m_levels.fileSystem().vBefore(Call::iLockTry, 1, [this] {
        m_levels.vWrite(iProject, node("def", {"a", "b"}));
    });
    ASSERT_TRUE(access.boLock(iProject));
    access.vItemSet("def", test::item("c"), iProject);
    { WriteAccess released(std::move(access)); }
    EXPECT_EQ(m_levels.treeRead(iProject, "def"), node("def", {"a", "b", "c"}));
    EXPECT_TRUE(m_capture.reports().empty());
}

}  // namespace
}  // namespace qel::definition
