// The parts of the file system that both platforms share, run in both builds: the names of
// temporary files, which must be alike everywhere, the growth of a bounded read, and the closest
// existing folder that a watch falls back to.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Interfaces/FileSystem.h"
#include "Suite/FileSystem/BoundedRead.h"
#include "Suite/FileSystem/FolderAbove.h"
#include "Suite/FileSystem/TemporaryNames.h"

namespace qel::utilities {
namespace {

namespace fs = std::filesystem;

// A fresh folder of the test's own below the temporary folder.
class FolderFixture : public testing::Test {
protected:
    FolderFixture() {
        std::random_device random;
        m_folder = fs::temp_directory_path() /
                   ("qel-fs-parts-" + sHex16((std::uint64_t{random()} << 32) | random()));
        fs::create_directories(m_folder);
    }
    ~FolderFixture() override {
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    fs::path m_folder;
};

// The hash is FNV-1a of the name's UTF-8 bytes, worked out apart from the code under test.
TEST(TemporaryNames, AreTheHashOfTheTargetsNameAndARandomPart) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"abc.xml", ".qel-b046f7145e7754bc-"},
        {"Farbe-\xc3\xa4.xml", ".qel-5ad86d2317d7da02-"},
        {"", ".qel-cbf29ce484222325-"},
    };
    for (const auto& [sTarget, sPrefix] : cases) {
        EXPECT_EQ(sTemporaryPrefixOf(sTarget), sPrefix) << sTarget;
    }
    EXPECT_EQ(sTemporaryNameOf(".qel-b046f7145e7754bc-", 0xabcULL),
              ".qel-b046f7145e7754bc-0000000000000abc.tmp");
    EXPECT_EQ(sHex16(~std::uint64_t{0}), "ffffffffffffffff");
}

using TemporaryFileTest = FolderFixture;

// The platform's atomic write names its temporary file by that rule, a target with a name
// beyond ASCII included.
TEST_F(TemporaryFileTest, TheWriteOfThisPlatformNamesItsTemporaryFileByTheRule) {
    for (const std::string_view sTarget : {"abc.xml", "Farbe-\xc3\xa4.xml"}) {
        SCOPED_TRACE(sTarget);
        const std::unique_ptr<AtomicWrite> pWrite =
            fileSystemDefault().writeBegin(m_folder / pathOf(sTarget));
        ASSERT_NE(pWrite, nullptr);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            names.push_back(utf8Of(entry.path().filename()));
        }
        ASSERT_EQ(names.size(), 1U);
        const std::string sPrefix = sTemporaryPrefixOf(sTarget);
        EXPECT_TRUE(names[0].starts_with(sPrefix)) << names[0];
        EXPECT_TRUE(names[0].ends_with(ksTemporarySuffix)) << names[0];
        EXPECT_EQ(names[0].size(), sPrefix.size() + 16 + ksTemporarySuffix.size()) << names[0];
    }
}

// A file that `readBounded` reads: `sContent` handed out at most `iChunk` bytes at a time, and a
// failure at the read numbered `iFailAt` (from 1; 0 for none).
struct Source {
    std::string sContent;
    std::size_t iChunk = 1000;
    int iFailAt = 0;
};

struct ReadCase {
    const char* szName;
    std::uint64_t iSize;  // the size when opened
    bool boToEnd;         // read to the end, within the limit
    std::uint64_t iSizeMax;
    Source source;
    FileSystem::Read expected;
    std::size_t iExpectedLength;
};

TEST(BoundedRead, ReadsWhatTheFileHoldsWithinItsBounds) {
    const ReadCase cases[] = {
        {"Whole", 10, false, 100, {std::string(10, 'a')}, FileSystem::Read::iDone, 10},
        {"GrownLocalStopsAtItsOpenedSize",
         10,
         false,
         100,
         {std::string(20, 'a')},
         FileSystem::Read::iDone,
         10},
        {"ShrunkGivesWhatIsLeft",
         10,
         false,
         100,
         {std::string(4, 'a')},
         FileSystem::Read::iDone,
         4},
        {"ToTheEndGrowsBeyondTheOpenedSize",
         10,
         true,
         100000,
         {std::string(9000, 'a'), 700},
         FileSystem::Read::iDone,
         9000},
        {"ToTheEndBeyondTheLimit",
         10,
         true,
         100,
         {std::string(5000, 'a')},
         FileSystem::Read::iTooLarge,
         0},
        {"ToTheEndAtTheLimit",
         10,
         true,
         100,
         {std::string(100, 'a'), 7},
         FileSystem::Read::iDone,
         100},
        {"AFailedRead",
         5000,
         false,
         10000,
         {std::string(5000, 'a'), 1000, 2},
         FileSystem::Read::iFailed,
         0},
        {"Empty", 0, false, 100, {""}, FileSystem::Read::iDone, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.szName);
        std::size_t iAt = 0;
        int iReads = 0;
        const ReadSome readSome = [&](char* pData, std::size_t iRoom) -> std::int64_t {
            if (++iReads == c.source.iFailAt) {
                return -1;
            }
            const std::size_t iGiven =
                std::min({iRoom, c.source.iChunk, c.source.sContent.size() - iAt});
            std::copy_n(c.source.sContent.data() + iAt, iGiven, pData);
            iAt += iGiven;
            return static_cast<std::int64_t>(iGiven);
        };
        std::string content = "left over";
        const std::uint64_t iWanted = c.boToEnd ? c.iSizeMax + 1 : c.iSize;
        EXPECT_EQ(readBounded(c.iSize, iWanted, c.iSizeMax, content, readSome), c.expected);
        EXPECT_EQ(content, c.source.sContent.substr(0, c.iExpectedLength));
    }
}

using FolderAboveTest = FolderFixture;

TEST_F(FolderAboveTest, IsTheClosestExistingFolder) {
    fs::create_directories(m_folder / "a");
    std::ofstream(m_folder / "a" / "file") << "x";
    const FileSystem& fileSystem = fileSystemDefault();
    EXPECT_EQ(existingAbove(m_folder / "a", fileSystem), m_folder / "a");
    EXPECT_EQ(existingAbove(m_folder / "a" / "b" / "c", fileSystem), m_folder / "a");
    // A file where a folder of the path should be is no folder.
    EXPECT_EQ(existingAbove(m_folder / "a" / "file" / "d", fileSystem), m_folder / "a");
    EXPECT_EQ(existingAbove(fs::path(), fileSystem), fs::path());
}

}  // namespace
}  // namespace qel::utilities
