/*
 * Checks how directory settings become the folders of the three levels: system, user and project.
 * The FolderValue test splits raw setting text into folders, with the platform's quoting rule
 * passed in as a flag. The fixture's tests pass directories through layout() and compare, for each
 * level, either its folder or the reason it has none. The last test changes the installed
 * Directories instance, which is process-wide state, and therefore does its work in a child
 * process.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Interfaces/Directories.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Suite/Directories/FolderValue.h"
#include "tests/Support/AssertCapture.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// A fresh folder for each test, removed afterwards.
class DirectoriesTest : public testing::Test {
protected:
    // The process id keeps simultaneous runs apart and the test name keeps tests of one run apart.
    // The folder is removed first because a run that ended without its destructor may have left
    // one with the same name.
    DirectoriesTest()
        : m_root(fs::temp_directory_path() /
                 ("qel-directories-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    ~DirectoriesTest() override { fs::remove_all(m_root); }

    // The DirectoriesFixed temporary is destroyed at the end of the return statement, so the tests
    // use the returned LevelFolders after the directories it came from are gone.
    LevelFolders layout(const fs::path& system, const std::vector<fs::path>& users,
                        const fs::path& project) const {
        return Directories::levelFoldersGet(DirectoriesFixed(system, users, project),
                                            "Definitions");
    }

    // The root of all paths a test builds; it exists on entry, but the directories below it do not
    // unless the test creates them.
    fs::path m_root;
};

// With Windows paths, where no name holds a quote, quotes are quoting (cmd.exe's `set` keeps
// them in the value), and a separator between them separates nothing, as in Windows' PATH;
// elsewhere quotes are part of the name.
TEST(FolderValue, QuotesAreQuotingWhereNoNameHoldsThem) {
    struct Case {
        const char* szValue;
        std::vector<std::string> windows;
    };
    // A semicolon inside quotes stays in the name, so the value with D:\a;b gives that folder and
    // D:\c, yet quotes around the entire list D:\a;D:\b still give two folders. A quote that is
    // never closed is dropped, and so are empty entries: ;D:\a;;"";D:\b; leaves just two folders.
    const Case cases[] = {
        {R"("D:\My work")", {R"(D:\My work)"}},
        {R"("\\?\D:\work")", {R"(\\?\D:\work)"}},
        {R"(\\?\D:\work)", {R"(\\?\D:\work)"}},
        {R"(D:\work)", {R"(D:\work)"}},
        {R"("D:\work)", {R"(D:\work)"}},
        {R"(D:\"my"\work)", {R"(D:\my\work)"}},
        {R"("D:\a";"D:\b")", {R"(D:\a)", R"(D:\b)"}},
        {R"("D:\a;b";D:\c)", {R"(D:\a;b)", R"(D:\c)"}},
        {R"("D:\a;D:\b")", {R"(D:\a)", R"(D:\b)"}},
        {R"(;D:\a;;"";D:\b;)", {R"(D:\a)", R"(D:\b)"}},
        {R"("")", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(directories::folderListOf(c.szValue, ';', true), c.windows) << c.szValue;
        // Without Windows paths a single value comes back unchanged, its quotes included.
        EXPECT_EQ(directories::folderValueOf(c.szValue, false), c.szValue) << c.szValue;
    }
    // folderValueOf strips quotes but does not split, so the semicolon remains at the end of the
    // one folder.
    EXPECT_EQ(directories::folderValueOf(R"("D:\"my"\work;")", true), R"(D:\my\work;)");
    // Here the quotes are ordinary characters and protect nothing: both colons split, which leaves
    // one quote in each of the first two names.
    EXPECT_EQ(directories::folderListOf(R"("/a:b":/c)", ':', false),
              (std::vector<std::string>{R"("/a)", R"(b")", "/c"}));
    // The tests run where paths are not Windows paths, so the Windows results above come from the
    // flag alone.
    EXPECT_FALSE(directories::boWindowsPaths());
}

TEST_F(DirectoriesTest, DistinctAbsoluteDirectoriesGiveEveryLevelAFolder) {
    // Only the second user candidate has a Definitions folder, and it is chosen although u1 comes
    // first in the list.
    fs::create_directories(m_root / "u2" / "Definitions");
    const LevelFolders folders = layout(m_root / "s", {m_root / "u1", m_root / "u2"}, m_root / "p");
    // The system level puts Resources between its directory and the name; the other two append the
    // name directly. Neither s nor p has been created, so a level keeps its folder even when that
    // does not exist yet.
    EXPECT_EQ(folders.system.folder, m_root / "s" / "Resources" / "Definitions");
    EXPECT_EQ(folders.user.folder, m_root / "u2" / "Definitions");
    EXPECT_EQ(folders.project.folder, m_root / "p" / "Definitions");
    for (const LevelFolder* pFolder : {&folders.system, &folders.user, &folders.project}) {
        EXPECT_EQ(pFolder->sWhyNone, "") << pFolder->folder;
    }
}

TEST_F(DirectoriesTest, ALevelWithoutAUsableOrOwnDirectoryHasNoFolder) {
    const fs::path p = m_root / "p";
    fs::create_directories(p / "Definitions");
    // The link makes two different spellings lead to one folder, so comparing the paths as text
    // would miss that the user and project levels coincide.
    fs::create_symlink(p, m_root / "link");
    const std::string sProjectFolder = ", the project level's folder";
    struct Case {
        const char* szWhat;
        fs::path system;
        std::vector<fs::path> users;
        fs::path project;
        // The reasons of system, user and project; empty where the level keeps its folder.
        std::string asWhy[3];
    };
    // When levels coincide, the project keeps the folder before the user level, and the user level
    // before the system level. With system m_root and user m_root/Resources both would get
    // m_root/Resources/Definitions, so the system level gives way; if the project is
    // m_root/Resources too, both others give way and name the project level.
    const Case cases[] = {
        {"no user candidate", m_root / "s", {}, p, {"", "no user directory is set", ""}},
        {"relative user candidate",
         m_root / "s",
         {"Definitions"},
         p,
         {"", "the user directory Definitions is not an absolute path", ""}},
        {"empty and relative system, empty project",
         "",
         {m_root / "u"},
         "",
         {"no system directory is set", "", "no project directory is set"}},
        {"relative project",
         m_root / "s",
         {m_root / "u"},
         "p",
         {"", "", "the project directory p is not an absolute path"}},
        {"user is the project",
         m_root / "s",
         {p},
         p,
         {"", "its folder would be " + (p / "Definitions").string() + sProjectFolder, ""}},
        {"user is the project through a link and a dot",
         m_root / "s",
         {m_root / "link" / "."},
         p,
         {"",
          "its folder would be " + (m_root / "link" / "." / "Definitions").string() +
              sProjectFolder,
          ""}},
        {"system is the user level",
         m_root,
         {m_root / "Resources"},
         p,
         {"its folder would be " + (m_root / "Resources" / "Definitions").string() +
              ", the user level's folder",
          "", ""}},
        {"all three alike",
         m_root,
         {m_root / "Resources"},
         m_root / "Resources",
         {"its folder would be " + (m_root / "Resources" / "Definitions").string() + sProjectFolder,
          "its folder would be " + (m_root / "Resources" / "Definitions").string() + sProjectFolder,
          ""}},
    };
    for (const Case& c : cases) {
        const LevelFolders folders = layout(c.system, c.users, c.project);
        const LevelFolder* apFolders[3] = {&folders.system, &folders.user, &folders.project};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(apFolders[i]->sWhyNone, c.asWhy[i]) << c.szWhat << " level " << i;
            // Folder and reason exclude each other: a level has a folder exactly when its reason
            // is empty.
            EXPECT_EQ(apFolders[i]->folder.empty(), !c.asWhy[i].empty())
                << c.szWhat << " level " << i;
            EXPECT_TRUE(apFolders[i]->folder.empty() || apFolders[i]->folder.is_absolute())
                << c.szWhat << " level " << i;
        }
    }
}

// The process-wide administrator lays its folders out once, from the directories installed when
// it is made. Installing others afterwards serves it nothing, and is reported; installing before
// is quiet. Run in a child process, since the administrator lives until the process ends.
TEST_F(DirectoriesTest, InstallingAfterTheAdministratorExistsIsReported) {
    // The child's three findings reach the parent as a single exit code, 0 only if all hold.
    // Leaving through _Exit runs no destructors or exit handlers, so the installed local objects
    // are not destroyed while the administrator still exists.
    EXPECT_EXIT(
        {
            DirectoriesFixed first(m_root / "s1", {m_root / "u1"}, m_root / "p1");
            DirectoriesFixed second(m_root / "s2", {m_root / "u2"}, m_root / "p2");
            test::AssertCapture capture;
            Directories::vInstanceSet(&first);
            const bool boQuietBefore = capture.reports().empty();
            const definition::AdminHandle admin = definition::instanceGet();
            Directories::vInstanceSet(&second);
            const bool boReported =
                capture.reports() ==
                std::vector<test::AssertCapture::Report>(
                    {{"Directories changed after the administrator laid out its folders",
                      "qel::Directories::vInstanceSet"}});
            const bool boKept = admin->path(cache::iProject) == m_root / "p1" / "Definitions";
            std::_Exit(boQuietBefore && boReported && boKept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qel
