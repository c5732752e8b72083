#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/FileSystem.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"

// The names Windows cannot hold: checked on every platform, refused as ids on Windows alone.
// Built into the tests of both builds; QEL_TEST_WINDOWS says which one this is.
namespace qel::utilities {
namespace {

constexpr bool kboWindows = QEL_TEST_WINDOWS != 0;

// The ids Windows cannot hold as file names, and some it can.
TEST(WindowsNamesTest, IdsWindowsCannotHoldAreIllegalThere) {
    struct Case {
        std::string sId;
        bool boHoldable;
    };
    const std::vector<Case> cases{
        {"colours", true},      {"a.b", true},         {"con", false},         {"CON", false},
        {"con.xml", false},     {"Con.tar.gz", false}, {"nul", false},         {"aux", false},
        {"prn", false},         {"com1", false},       {"COM9", false},        {"lpt0", false},
        {"lpt\xC2\xB9", false}, {"com10", true},       {"console", true},      {"con ", false},
        {"a<b", false},         {"a>b", false},        {"a:b", false},         {"a\"b", false},
        {"a|b", false},         {"a?b", false},        {"a*b", false},         {"tab\tid", false},
        {"ends.", false},       {"ends ", false},      {"\xE8\x97\x8D", true}, {"lpt", true},
        {"conin$", false},      {"CONOUT$", false},    {"conout$.xml", false}, {"conin", true},
    };
    // Refused as ids only where the platform's file systems cannot hold them.
    const bool boWindowsRules = !boFileNameHoldable("con");
    for (const Case& test : cases) {
        EXPECT_EQ(sWindowsNameProblem(test.sId).empty(), test.boHoldable) << test.sId;
        EXPECT_EQ(boFileNameHoldable(test.sId), test.boHoldable || !boWindowsRules) << test.sId;
        EXPECT_EQ(definition::Admin::boIdLegal(test.sId), test.boHoldable || !boWindowsRules)
            << test.sId;
    }
    EXPECT_EQ(boWindowsRules, kboWindows);
}

}  // namespace
}  // namespace qel::utilities
