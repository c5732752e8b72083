#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/MemoryLevels.h"
#include "tests/Support/Trees.h"

// The power goes after every single step of a write back, of a creation and of a creation at
// lock time, one run per step: each time, once the machine is up again, the document is one of
// the versions that stood or was being written, whole, and never something in between. Once
// the operation has returned, its last version survives.
namespace qel::definition {
namespace {

using cache::iSys;
using cache::iUser;
using Version = std::optional<Node>;

struct Case {
    const char* sName;
    // The documents that stand before the operation.
    std::function<void(test::MemoryLevels&)> arrange;
    std::function<void(Admin&)> operation;
    // The document of "def" at the user level, and every version it may be after a power loss,
    // in the order they are written; none: no document. The last one is the operation's result.
    std::vector<Version> versions;
};

void PrintTo(const Case& param, std::ostream* pStream) {
    *pStream << param.sName;
}

void vEditUser(Admin& admin) {
    WriteAccess access = admin.writeAccessGet("def");
    if (access.boLock(iUser)) {
        access.vItemSet("def", test::item("x"), iUser);
    }
}

const Case aCases[] = {
    {"WriteBack",
     [](test::MemoryLevels& levels) { levels.vWrite(iUser, test::node("def", {"a"})); },
     vEditUser,
     {test::node("def", {"a"}), test::node("def", {"a", "x"})}},
    {"Creation",
     [](test::MemoryLevels&) {},
     [](Admin& admin) { admin.vCreateDefinition(test::node("def", {"c"}), iUser); },
     {std::nullopt, test::node("def", {"c"})}},
    {"CreationIfAbsent",
     [](test::MemoryLevels&) {},
     // What the creation answers depends on where the power went; the disk tells what is kept.
     [](Admin& admin) { static_cast<void>(admin.createIfAbsent(test::node("def", {"c"}), iUser)); },
     {std::nullopt, test::node("def", {"c"})}},
    // Locking creates the document from the root item of the level below; the release then
    // writes the edit back.
    {"CreationAtLockTime",
     [](test::MemoryLevels& levels) { levels.vWrite(iSys, test::node("def", {"s"})); },
     vEditUser,
     {std::nullopt, Node(test::item("def")), test::node("def", {"x"})}},
};

// What the user document of "def" is: its version, or, when it is no version at all, why.
struct Found {
    Version version;
    std::string sBroken;
};

Found foundGet(const test::MemoryLevels& levels) {
    const std::filesystem::path document = test::MemoryLevels::document(iUser, "def");
    if (!levels.memory().sContentGet(document)) {
        return {};
    }
    Version tree = levels.treeRead(iUser, "def");
    if (!tree) {
        return {{}, "unreadable: '" + *levels.memory().sContentGet(document) + "'"};
    }
    return {std::move(tree), {}};
}

class PowerLossTest : public testing::TestWithParam<Case> {};

TEST_P(PowerLossTest, EveryCutLeavesAWholeVersion) {
    const Case& param = GetParam();
    std::vector<int> seen(param.versions.size(), 0);
    bool boCompleted = false;
    for (int iSteps = 0; !boCompleted && iSteps < 1000; ++iSteps) {
        test::AssertCapture capture;
        test::MemoryLevels levels;
        param.arrange(levels);
        levels.memory().vPowerCutAfter(iSteps);
        {
            Admin admin(levels.memory());
            param.operation(admin);
        }
        boCompleted = !levels.memory().boPowerCut();
        levels.memory().vPowerRestore();

        const Found found = foundGet(levels);
        ASSERT_EQ(found.sBroken, "") << "power cut after step " << iSteps;
        std::size_t iVersion = 0;
        while (iVersion < param.versions.size() && param.versions[iVersion] != found.version) {
            ++iVersion;
        }
        ASSERT_LT(iVersion, param.versions.size())
            << "power cut after step " << iSteps << " left a mix of versions";
        ++seen[iVersion];
        if (boCompleted) {
            EXPECT_EQ(iVersion, param.versions.size() - 1)
                << "the completed operation's version was lost";
            EXPECT_TRUE(capture.reports().empty());
        }
    }
    EXPECT_TRUE(boCompleted);
    // Every version stood after some cut: the cuts reached every step of the operation.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GT(seen[i], 0) << "version " << i << " was never seen";
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, PowerLossTest, testing::ValuesIn(aCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.sName);
                         });

}  // namespace
}  // namespace qel::definition
