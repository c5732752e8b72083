/*
 * Runs the built qeldef program and real git as child processes in a scratch folder and checks
 * exit statuses, printed text and the documents left behind. Tests of a team merge call
 * `vClonesMake` first, edit each clone through `qeldef`, and then let `bobThenAnnMerge` commit
 * both sides and merge Bob's work into Ann's, so Ann is "ours" and Bob is "theirs" throughout.
 * Other tests hand plain files straight to the merge, check, resolve and diff commands without any
 * repository. Expected documents are built from short model strings and compared as complete file
 * text. The tests share nothing but the fixture's folder paths, and each test starts from an empty
 * folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/Support/ChildProcess.h"
#include "tests/Support/FileText.h"
#include "tests/Tools/MergeModel.h"

// Teams through git: two clones of one repository, edits with qeldef in each, and `git merge`
// with qeldef as the merge driver that `qeldef git-setup` configures.
namespace qel::test {
namespace {

namespace fs = std::filesystem;

// The program under test, as a path that the build passes in; it is started directly and, in one
// test, linked into a folder on the PATH.
constexpr const char* kszQeldef = QEL_QELDEF;

// Puts the status and both output streams into one failure message, since a child process leaves
// nothing else to tell why an expectation did not hold.
std::string sOutcome(const Outcome& outcome) {
    return "status " + std::to_string(outcome.iStatus) + "\nstdout:\n" + outcome.sOut +
           "stderr:\n" + outcome.sErr;
}

// Gives each test a folder of its own below the system's temporary folder. The name joins the
// process id and the test's name, so that test processes running side by side do not touch each
// other's repositories.
class GitMergeTest : public ::testing::Test {
protected:
    // `m_root` comes first because everything else lies below it. Process ids are reused, so a
    // folder of the same name may remain from a run that was killed; it is emptied before the two
    // folders that the commands are pointed at are made.
    GitMergeTest()
        : m_root(fs::temp_directory_path() /
                 ("qel-git-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(m_root);
        fs::create_directories(m_root / "home");
        fs::create_directories(m_root / "system");
    }
    ~GitMergeTest() override { fs::remove_all(m_root); }

    // git with a home of its own, so that no configuration of this machine's user counts.
    ProcessOptions options(const fs::path& directory) const {
        // With HOME moved and the system configuration off, git knows no author, and a commit
        // would be refused; the name and address therefore come from the environment.
        // GIT_MERGE_AUTOEDIT=no keeps a merge from opening an editor, which would leave the test
        // waiting.
        return {
            {"HOME=" + (m_root / "home").string(), "GIT_CONFIG_NOSYSTEM=1", "GIT_AUTHOR_NAME=Ann",
             "GIT_AUTHOR_EMAIL=ann@example.org", "GIT_COMMITTER_NAME=Ann",
             "GIT_COMMITTER_EMAIL=ann@example.org", "GIT_MERGE_AUTOEDIT=no", "QEL_USER_DIRS"},
            -1,
            directory.string()};
    }

    // Returns the outcome without judging it, for commands whose failure is the expected result,
    // such as a conflicting merge. Going through env lets the PATH decide which git runs.
    Outcome git(const fs::path& clone, const std::vector<std::string>& arguments) const {
        std::vector<std::string> all{"git"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run("/usr/bin/env", all, options(clone));
    }

    // For steps that have to succeed before the test means anything. ASSERT needs a function
    // returning void, which is why this is separate from `git`; a failure leaves only this helper,
    // and the calling test goes on and reports further failures of its own.
    void vGit(const fs::path& clone, const std::vector<std::string>& arguments) const {
        const Outcome outcome = git(clone, arguments);
        ASSERT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    }

    // Puts the three level folders before the command, so a test passes just the command and its
    // arguments. The project level is the clone, which is also the working folder; a relative
    // argument such as "Definitions/lib.xml" is therefore found there and appears in messages just
    // as it was given. The user level shares the folder that serves as HOME.
    Outcome qeldef(const fs::path& clone, const std::vector<std::string>& arguments) const {
        std::vector<std::string> all{"--system",  (m_root / "system").string(),
                                     "--user",    (m_root / "home").string(),
                                     "--project", clone.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run(kszQeldef, all, options(clone));
    }

    // The asserting form of `qeldef`, for edits that prepare a test. As with `vGit`, a failure
    // does not end the caller.
    void vQeldef(const fs::path& clone, const std::vector<std::string>& arguments) const {
        const Outcome outcome = qeldef(clone, arguments);
        ASSERT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    }

    // Where the project level of a clone keeps the definition `lib`, the one definition that the
    // edits in these tests change.
    static fs::path document(const fs::path& clone) { return clone / "Definitions" / "lib.xml"; }

    // A shared repository whose definition `lib` holds the items of `sBase`, and two clones of
    // it, each set up with git-setup.
    void vClonesMake(const std::string& sBase) {
        // The order matters. Ann's git-setup runs before her first commit, so that the
        // .gitattributes and .gitignore it writes are part of the base. Bob's clone is made after
        // her push, or it would be empty. He still needs a git-setup of his own: cloning brings
        // the committed files, but not the configuration that tells git which command the merge
        // driver is.
        vGit(m_root, {"init", "-q", "--bare", "-b", "main", "shared.git"});
        vGit(m_root, {"clone", "-q", "shared.git", "ann"});
        vQeldef(m_ann, {"git-setup"});
        fs::create_directories(m_ann / "Definitions");
        // In the model string, "warm/red=Red" is an item `red` named Red below `warm`, and
        // "warm=Warm" is an item at the top.
        vFileWrite(document(m_ann), sDocumentOf(modelParse(sBase)));
        vGit(m_ann, {"add", "-A"});
        vGit(m_ann, {"commit", "-q", "-m", "base"});
        // HEAD:main publishes the branch under the name main whatever it is called in Ann's clone,
        // because later steps merge origin/main.
        vGit(m_ann, {"push", "-q", "origin", "HEAD:main"});
        vGit(m_root, {"clone", "-q", "shared.git", "bob"});
        vQeldef(m_bob, {"git-setup"});
    }

    // Adding everything is fine here because the .gitignore from git-setup keeps the writers' lock
    // and commit files out of the commit.
    void vCommit(const fs::path& clone, const std::string& sMessage) {
        vGit(clone, {"add", "-A"});
        vGit(clone, {"commit", "-q", "-m", sMessage});
    }

    // Bob's commit goes to the shared repository first; Ann merges it into hers.
    Outcome bobThenAnnMerge() {
        // Both commits are made before anything is exchanged, so they share the base as parent and
        // the merge is a real three-way one. If Ann had no commit of her own, git would just move
        // her branch forward and the merge driver would not run. The outcome is returned unjudged,
        // as some callers expect a conflict.
        vCommit(m_ann, "ann");
        vCommit(m_bob, "bob");
        vGit(m_bob, {"push", "-q", "origin", "HEAD:main"});
        vGit(m_ann, {"fetch", "-q", "origin"});
        return git(m_ann, {"merge", "--no-edit", "origin/main"});
    }

    // Has to stay declared before `m_ann` and `m_bob`: members are initialised in the order of
    // declaration, and the initialisers of those two read it.
    fs::path m_root;
    fs::path m_ann = m_root / "ann";
    fs::path m_bob = m_root / "bob";
};

// Follows the ordinary course from set-up to a merge without conflicts: git-setup has already run
// inside `vClonesMake`, so its files are looked at first, then edits are made on both sides that
// sit close together in the text but concern different items.
TEST_F(GitMergeTest, SetUpIgnoresWritersFilesAndMergesEditsOfDifferentItems) {
    vClonesMake("warm=Warm; warm/red=Red; warm/orange=Orange; cool=Cool; cool/blue=Blue");
    for (const char* szFile : {".gitattributes", ".gitignore"}) {
        EXPECT_TRUE(fs::exists(m_ann / "Definitions" / szFile)) << szFile;
    }
    EXPECT_EQ(sFileRead(m_ann / "Definitions" / ".gitattributes"),
              "*.xml merge=qeldef diff=qeldef\n");
    EXPECT_EQ(sFileRead(m_ann / "Definitions" / ".gitignore"),
              "*.xml.lock\n*.xml.commit\n.qel-*.tmp\n");
    // A second run changes nothing.
    const std::string sIgnore = sFileRead(m_ann / "Definitions" / ".gitignore");
    vQeldef(m_ann, {"git-setup"});
    EXPECT_EQ(sFileRead(m_ann / "Definitions" / ".gitignore"), sIgnore);

    // Neighbouring lines on both sides: a first child of `red` and a rename of `orange` beside
    // it, a new item among cool's and a removal there.
    vQeldef(m_ann, {"set", "lib", "crimson", "--parent", "red", "--name", "Crimson", "--level",
                    "project"});
    vQeldef(m_ann, {"remove", "lib", "blue", "--level", "project"});
    vQeldef(m_bob, {"set", "lib", "orange", "--parent", "warm", "--name", "Orangerot", "--level",
                    "project"});
    vQeldef(m_bob,
            {"set", "lib", "cyan", "--parent", "cool", "--name", "Cyan", "--level", "project"});
    // The writers' lock and commit files stay out of git.
    const Outcome status = git(m_ann, {"status", "--porcelain", "--ignored=no"});
    EXPECT_EQ(status.sOut, " M Definitions/lib.xml\n") << sOutcome(status);

    const Outcome merge = bobThenAnnMerge();
    ASSERT_EQ(merge.iStatus, 0) << sOutcome(merge);
    // Each side gives two changes: `crimson` added and `blue` gone from Ann, `orange` renamed and
    // `cyan` added from Bob. The comparison is with the full text, so the order and layout of the
    // items count as well.
    EXPECT_EQ(sFileRead(document(m_ann)),
              sDocumentOf(modelParse("warm=Warm; warm/red=Red; red/crimson=Crimson; "
                                     "warm/orange=Orangerot; cool=Cool; cool/cyan=Cyan")));
    const Outcome check = qeldef(m_ann, {"check", document(m_ann).string()});
    EXPECT_EQ(check.iStatus, 0) << sOutcome(check);

    // git diff shows the merge's changes to Ann's side item by item.
    const Outcome diff = git(m_ann, {"diff", "HEAD~1", "HEAD", "--", "Definitions/lib.xml"});
    EXPECT_EQ(diff.sOut,
              "diff Definitions/lib.xml\nadded\tcyan\tcool\tCyan\t\n"
              "changed\torange\tname\tOrange\tOrangerot\n")
        << sOutcome(diff);
}

// One disagreement between Ann and Bob that must not be settled silently. The reason is looked for
// in the merge's error output and then compared exactly, with file and line in front, in the
// output of check.
struct GitConflictCase {
    const char* szName;
    // The qeldef edits of Ann and of Bob, each a command line after the level options.
    std::vector<std::vector<std::string>> ann;
    std::vector<std::vector<std::string>> bob;
    const char* szReason;
};

TEST_F(GitMergeTest, TrueConflictsStopTheMergeAndCheckNamesThem) {
    // Each pair of edits is built to give a single conflict. In the third case Ann removes `warm`,
    // and `red` goes with it, while Bob puts `scarlet` below `red`; the conflict is expected at
    // `red`, the item that got the child, and not at `warm`, which Ann named.
    const std::vector<GitConflictCase> cases{
        {"a name changed on both sides",
         {{"set", "lib", "red", "--name", "Rot", "--level", "project"}},
         {{"set", "lib", "red", "--name", "Rouge", "--level", "project"}},
         "'red': the name was changed on both sides"},
        {"removed on one side, changed on the other",
         {{"remove", "lib", "red", "--level", "project"}},
         {{"set", "lib", "red", "--description", "alarm", "--level", "project"}},
         "'red': removed on ours side, and its descriptions changed on theirs"},
        {"removed on one side, given a child on the other",
         {{"remove", "lib", "warm", "--level", "project"}},
         {{"set", "lib", "scarlet", "--parent", "red", "--name", "Scarlet", "--level", "project"}},
         "'red': removed on ours side, and given the item 'scarlet' below it on theirs"},
        {"one id added on both sides, differently",
         {{"set", "lib", "grey", "--name", "Grau", "--level", "project"}},
         {{"set", "lib", "grey", "--name", "Gris", "--level", "project"}},
         "'grey': added on both sides, with different names"},
        {"moved below different parents",
         {{"set", "lib", "blue", "--parent", "warm", "--level", "project"}},
         {{"set", "lib", "blue", "--parent", "red", "--level", "project"}},
         "'blue': moved below different parents on both sides"},
    };
    for (const GitConflictCase& test : cases) {
        SCOPED_TRACE(test.szName);
        // The fixture is made once for the test, not once per case, so the repositories of the
        // case before must go; git refuses to clone into a folder that already has content.
        fs::remove_all(m_root / "shared.git");
        fs::remove_all(m_ann);
        fs::remove_all(m_bob);
        vClonesMake("warm=Warm; warm/red=Red; cool=Cool; cool/blue=Blue");
        for (const auto& edit : test.ann) {
            vQeldef(m_ann, edit);
        }
        for (const auto& edit : test.bob) {
            vQeldef(m_bob, edit);
        }
        const Outcome merge = bobThenAnnMerge();
        EXPECT_NE(merge.iStatus, 0) << sOutcome(merge);
        EXPECT_NE(merge.sErr.find(test.szReason), std::string::npos) << sOutcome(merge);
        const Outcome status = git(m_ann, {"status", "--porcelain"});
        // UU is git's mark for a path changed on both sides and not yet resolved. It shows that
        // the driver reported the conflict to git, rather than merely writing markers into the
        // file.
        EXPECT_EQ(status.sOut, "UU Definitions/lib.xml\n") << sOutcome(status);
        const std::string sMerged = sFileRead(document(m_ann));
        const std::size_t iMarker = sMerged.find("<<<<<<< ours");
        ASSERT_NE(iMarker, std::string::npos) << sMerged;
        const std::size_t iLine =
            1 + static_cast<std::size_t>(std::count(
                    sMerged.begin(), sMerged.begin() + static_cast<std::ptrdiff_t>(iMarker), '\n'));
        const Outcome check = qeldef(m_ann, {"check", "Definitions/lib.xml"});
        EXPECT_EQ(check.iStatus, 1);
        // An exact comparison, so check has to name this conflict with the marker's line and
        // nothing besides.
        EXPECT_EQ(check.sErr, "Definitions/lib.xml:" + std::to_string(iLine) +
                                  ": conflict: " + test.szReason + "\n")
            << sOutcome(check);
        // Either side's lines alone are a good document.
        for (const bool boOurs : {true, false}) {
            EXPECT_TRUE(treeRead(sResolved(sMerged, boOurs))) << sMerged;
        }
    }
}

// Leaves two conflicts, `red` and `grey`, next to one addition without a conflict, `cyan`, and
// settles them one at a time. `cyan` must come through whichever side is chosen, because resolving
// concerns only the places between markers.
TEST_F(GitMergeTest, ResolveTakesOneSideForTheNamedConflictsAndKeepsTheCleanMerges) {
    vClonesMake("warm=Warm; warm/red=Red; cool=Cool; cool/blue=Blue");
    vQeldef(m_ann, {"set", "lib", "red", "--name", "Rot", "--level", "project"});
    vQeldef(m_ann, {"set", "lib", "grey", "--name", "Grau", "--level", "project"});
    vQeldef(m_bob, {"set", "lib", "red", "--name", "Rouge", "--level", "project"});
    vQeldef(m_bob, {"set", "lib", "grey", "--name", "Gris", "--level", "project"});
    vQeldef(m_bob,
            {"set", "lib", "cyan", "--parent", "cool", "--name", "Cyan", "--level", "project"});
    // Had the merge gone through, there would be no markers to resolve and the steps below would
    // say nothing, so the test ends here in that case.
    ASSERT_NE(bobThenAnnMerge().iStatus, 0);
    const std::string sConflicted = sFileRead(document(m_ann));
    // Commands that read the level say where the conflict is.
    const Outcome shown = qeldef(m_ann, {"show", "lib", "--level", "project"});
    EXPECT_EQ(shown.iStatus, 1);
    EXPECT_NE(shown.sErr.find(": unresolved merge conflict at line "), std::string::npos)
        << shown.sErr;
    // An item without a conflict is refused, and nothing changes.
    const Outcome unknown = qeldef(m_ann, {"resolve", "Definitions/lib.xml", "--ours", "cyan"});
    EXPECT_EQ(unknown.iStatus, 1);
    EXPECT_EQ(unknown.sErr,
              "error: Definitions/lib.xml has no conflict of 'cyan'; nothing was resolved (see "
              "'qeldef check Definitions/lib.xml')\n");
    // Compares with the text saved right after the merge: the refused command must not have
    // rewritten the document, not even with the same items in another layout.
    EXPECT_EQ(sFileRead(document(m_ann)), sConflicted);
    // Theirs for red; grey's conflict stays.
    const Outcome red = qeldef(m_ann, {"resolve", "Definitions/lib.xml", "--theirs", "red"});
    // The status is 1 although `red` was resolved, because it tells whether conflicts remain. The
    // message on the standard output and the check that follows show that the choice for `red` was
    // written all the same.
    EXPECT_EQ(red.iStatus, 1) << sOutcome(red);
    EXPECT_NE(red.sOut.find(": took theirs: 'red': the name was changed on both sides"),
              std::string::npos)
        << sOutcome(red);
    EXPECT_EQ(red.sErr,
              "error: 1 conflict is left in Definitions/lib.xml (see 'qeldef check "
              "Definitions/lib.xml')\n");
    const Outcome check = qeldef(m_ann, {"check", "Definitions/lib.xml"});
    EXPECT_NE(check.sErr.find("conflict: 'grey': added on both sides"), std::string::npos)
        << sOutcome(check);
    EXPECT_EQ(check.sErr.find("'red'"), std::string::npos) << sOutcome(check);
    // Ours for the rest: a whole document with bob's clean addition kept.
    const Outcome rest = qeldef(m_ann, {"resolve", "Definitions/lib.xml", "--ours", "--json"});
    EXPECT_EQ(rest.iStatus, 0) << sOutcome(rest);
    EXPECT_EQ(nlohmann::json::parse(rest.sOut)["left"].size(), 0u) << rest.sOut;
    // The result mixes both sides: Rouge from Bob by the first resolve, Grau from Ann by the
    // second, and Bob's `cyan` from the merge itself.
    EXPECT_EQ(sFileRead(document(m_ann)),
              sDocumentOf(modelParse("warm=Warm; warm/red=Rouge; cool=Cool; cool/blue=Blue; "
                                     "cool/cyan=Cyan; grey=Grau")));
    // Adding the file tells git that the conflict is settled, and the commit concludes the merge
    // with the message git prepared. A further resolve then finds no markers and has to say so.
    vGit(m_ann, {"add", "Definitions/lib.xml"});
    vGit(m_ann, {"commit", "-q", "--no-edit"});
    EXPECT_EQ(qeldef(m_ann, {"resolve", "Definitions/lib.xml", "--ours"}).sErr,
              "error: Definitions/lib.xml holds no conflict markers; nothing to resolve\n");
}

// Covers markers that git's own text merge leaves when no driver took part. They enclose lines
// rather than items, so only a side of the whole file can be chosen, and only if what remains can
// be read as a document. No repository is made here; resolve works on the file alone.
TEST_F(GitMergeTest, ResolveTakesASideOfGitsOwnLineMergeOnlyWhenTheDocumentStaysWhole) {
    const std::string sHead =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<definition id=\"lib\" name=\"\" description=\"\">\n";
    // Has the base section after "|||||||" as well, as git writes it in its diff3 style. Taking a
    // side must drop that section too, and not only the other side's lines.
    const std::string sLineMerged = sHead +
                                    "<<<<<<< HEAD\n"
                                    "  <item id=\"red\" name=\"Rot\" description=\"\"/>\n"
                                    "||||||| base\n"
                                    "  <item id=\"red\" name=\"Red\" description=\"\"/>\n"
                                    "=======\n"
                                    "  <item id=\"red\" name=\"Rouge\" description=\"\"/>\n"
                                    ">>>>>>> other\n"
                                    "</definition>\n";
    fs::create_directories(m_root / "work");
    const fs::path file = m_root / "work" / "lib.xml";
    vFileWrite(file, sLineMerged);
    // Its markers name no items: asked for one, resolve says how to take a side.
    const Outcome byItem = qeldef(m_root / "work", {"resolve", file.string(), "--theirs", "red"});
    EXPECT_EQ(byItem.iStatus, 1) << sOutcome(byItem);
    EXPECT_EQ(byItem.sErr, "error: " + file.string() +
                               " has no conflict of 'red'; nothing was resolved (git merged it "
                               "line by line, and its markers name no items: take one side of "
                               "every place with 'qeldef resolve " +
                               file.string() + " --ours' or --theirs)\n")
        << sOutcome(byItem);
    EXPECT_EQ(sFileRead(file), sLineMerged);
    const Outcome theirs = qeldef(m_root / "work", {"resolve", file.string(), "--theirs"});
    EXPECT_EQ(theirs.iStatus, 0) << sOutcome(theirs);
    EXPECT_EQ(sFileRead(file),
              sHead + "  <item id=\"red\" name=\"Rouge\" description=\"\"/>\n</definition>\n");
    // A side that is not a whole document alone is refused, and the file stays.
    const std::string sTorn = sHead +
                              "<<<<<<< HEAD\n"
                              "  <item id=\"red\" name=\"Rot\">\n"
                              "=======\n"
                              "  <item id=\"red\" name=\"Rouge\"/>\n"
                              ">>>>>>> other\n"
                              "</definition>\n";
    // Ours opens `red` without closing it, so taking that side would leave the definition's end
    // tag inside an open item. Theirs closes itself and would be a whole document; the refusal
    // therefore depends on the side asked for.
    vFileWrite(file, sTorn);
    const Outcome ours = qeldef(m_root / "work", {"resolve", file.string(), "--ours"});
    EXPECT_EQ(ours.iStatus, 1) << sOutcome(ours);
    EXPECT_NE(ours.sErr.find("nothing was written: resolve it by hand"), std::string::npos)
        << sOutcome(ours);
    EXPECT_EQ(sFileRead(file), sTorn);
    // Without a side the command line is incomplete, which gives status 2, unlike the 1 for a
    // request that was understood but refused.
    EXPECT_EQ(qeldef(m_root / "work", {"resolve", file.string()}).iStatus, 2);
}

// Checks which command git-setup stores in git's configuration, since git runs that command later
// in an environment of its own. Three ways are tried: no qeldef on the PATH, one on the PATH, and
// one given by --command.
TEST_F(GitMergeTest, GitSetUpRunsQeldefFromThePathOrTheCommandGiven) {
    vGit(m_root, {"init", "-q", "-b", "main", "ann"});
    // Returns git's output as it is, with the line end that git prints, which is why the expected
    // values below end in one.
    const auto config = [this](const std::string& sKey) {
        return git(m_ann, {"config", sKey}).sOut;
    };
    // A PATH with git alone: the installed qeldef where there is one, else this one by its
    // path, with a note.
    fs::create_directories(m_root / "git-only");
    fs::create_symlink("/usr/bin/git", m_root / "git-only" / "git");
    ProcessOptions gitOnly = options(m_ann);
    // The folder holds a link to git and nothing else. The program needs git to do its work, while
    // a qeldef that happens to be on the PATH of the machine would be found first and hide the
    // fallback.
    gitOnly.environment.push_back("PATH=" + (m_root / "git-only").string());
    const Outcome own = run(kszQeldef, {"--project", m_ann.string(), "git-setup"}, gitOnly);
    ASSERT_EQ(own.iStatus, 0) << sOutcome(own);
    // What is expected depends on the machine: with an installed program its path is stored,
    // otherwise the canonical path of the one running, links resolved. The note is looked for only
    // in the second case. In the stored command git replaces %O, %A, %B and %P by the files of the
    // base, ours and theirs and by the document's path.
    if (fs::exists(QEL_INSTALLED_QELDEF)) {
        EXPECT_EQ(config("merge.qeldef.driver"),
                  std::string("'") + QEL_INSTALLED_QELDEF + "' merge %O %A %B %P\n");
    } else {
        EXPECT_EQ(config("merge.qeldef.driver"),
                  "'" + fs::canonical(kszQeldef).string() + "' merge %O %A %B %P\n");
        EXPECT_NE(own.sErr.find("note: no qeldef on the PATH nor at "), std::string::npos)
            << sOutcome(own);
    }
    // A qeldef on the PATH: git runs it by name, so that the set-up outlives this build.
    fs::create_directories(m_root / "bin");
    fs::create_symlink(kszQeldef, m_root / "bin" / "qeldef");
    const char* szPath = std::getenv("PATH");
    ProcessOptions withPath = options(m_ann);
    // The new folder comes first, so the link in it wins over a qeldef elsewhere on the PATH. The
    // rest of the PATH stays for git to be found, with the usual folders in place of an unset one.
    withPath.environment.push_back("PATH=" + (m_root / "bin").string() + ":" +
                                   (szPath != nullptr ? szPath : "/usr/bin:/bin"));
    const Outcome named = run(kszQeldef, {"--project", m_ann.string(), "git-setup"}, withPath);
    ASSERT_EQ(named.iStatus, 0) << sOutcome(named);
    // The note belongs to the fallback alone; with a qeldef on the PATH nothing is to be said.
    EXPECT_EQ(named.sErr, "");
    EXPECT_EQ(config("merge.qeldef.driver"), "'qeldef' merge %O %A %B %P\n");
    EXPECT_EQ(config("diff.qeldef.command"), "'qeldef' diff\n");
    EXPECT_EQ(config("diff.qeldef.textconv"), "'qeldef' textconv\n");
    // --command chooses.
    vQeldef(m_ann, {"git-setup", "--command", "/opt/qel/bin/qeldef"});
    EXPECT_EQ(config("diff.qeldef.textconv"), "'/opt/qel/bin/qeldef' textconv\n");
}

TEST_F(GitMergeTest, ShowLogAndBlameReadDefinitionsByItemThroughTextconv) {
    vClonesMake("warm=Warm; warm/red=Red; cool=Cool; cool/blue=Blue");
    vQeldef(m_ann, {"set", "lib", "red", "--name", "Rouge", "--level", "project"});
    vQeldef(m_ann, {"move", "lib", "blue", "--parent", "warm", "--level", "project"});
    vCommit(m_ann, "red and blue");
    // git show and git log do not call an external diff command unless told to; they compare the
    // two versions as textconv writes them. That makes this a different route from the plain git
    // diff used in other tests, which goes through diff.qeldef.command.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"show", "--format=", "HEAD"},
          std::vector<std::string>{"log", "-p", "--format=", "-1"}}) {
        const Outcome shown = git(m_ann, arguments);
        ASSERT_EQ(shown.iStatus, 0) << sOutcome(shown);
        // Each item's own line changes, and nothing else.
        for (const char* szChanged : {"\n-blue\tcool\tBlue\t\n+blue\twarm\tBlue\t\n",
                                      "\n-red\twarm\tRed\t\n+red\twarm\tRouge\t\n"}) {
            EXPECT_NE(shown.sOut.find(szChanged), std::string::npos) << sOutcome(shown);
        }
        std::istringstream lines(shown.sOut);
        // Counts the changed lines, leaving out the "+++" and "---" headers that name the files.
        // Two changed items give one removed and one added line each, hence 4; a larger number
        // would mean that lines of untouched items changed too.
        int iChangedLines = 0;
        for (std::string sLine; std::getline(lines, sLine);) {
            iChangedLines += (sLine.starts_with('+') || sLine.starts_with('-')) &&
                             !sLine.starts_with("+++") && !sLine.starts_with("---");
        }
        EXPECT_EQ(iChangedLines, 4) << shown.sOut;
    }
    // The option -s leaves out author and date, so the converted line follows directly after the
    // closing bracket, which the searches include to be sure that they match from the start of the
    // line.
    const Outcome blamed = git(m_ann, {"blame", "-s", "Definitions/lib.xml"});
    ASSERT_EQ(blamed.iStatus, 0) << sOutcome(blamed);
    EXPECT_NE(blamed.sOut.find(") red\twarm\tRouge\t\n"), std::string::npos) << sOutcome(blamed);
    EXPECT_NE(blamed.sOut.find(") cool\t\tCool\t\n"), std::string::npos) << sOutcome(blamed);
    // The text itself: the definition first, then each item by id; an unreadable file as it is.
    EXPECT_EQ(qeldef(m_ann, {"textconv", "Definitions/lib.xml"}).sOut,
              "definition\tlib\tLibrary\t\nblue\twarm\tBlue\t\ncool\t\tCool\t\nred\twarm\tRouge\t\n"
              "warm\t\tWarm\t\n");
    vFileWrite(m_root / "torn.xml", "<<<<<<< HEAD\n");
    EXPECT_EQ(qeldef(m_ann, {"textconv", (m_root / "torn.xml").string()}).sOut, "<<<<<<< HEAD\n");
}

// An item's id is what the two sides are matched by, so a rename could pass for a removal and an
// addition. Here Bob's edits still use the old ids `teal` and `cool` and must arrive at `cyan` and
// `kalt`.
TEST_F(GitMergeTest, ARenameIsSeenAsOneAndCombinesWithTheOtherSidesChangeOfTheItem) {
    vClonesMake("cool=Cool; cool/teal=Teal; cool/blue=Blue; warm=Warm");
    // Ann gives teal another id, and cool too, which takes the items below it along; Bob
    // changes teal's name and adds an item below cool.
    vQeldef(m_ann, {"rename", "lib", "teal", "cyan", "--level", "project"});
    vQeldef(m_ann, {"rename", "lib", "cool", "kalt", "--level", "project"});
    vQeldef(m_bob, {"set", "lib", "teal", "--name", "Türkis", "--level", "project"});
    vQeldef(m_bob,
            {"set", "lib", "navy", "--parent", "cool", "--name", "Navy", "--level", "project"});
    const Outcome diff = git(m_ann, {"diff", "--", "Definitions/lib.xml"});
    EXPECT_EQ(diff.sOut, "diff Definitions/lib.xml\nrenamed\tteal\tcyan\nrenamed\tcool\tkalt\n")
        << sOutcome(diff);
    const Outcome merge = bobThenAnnMerge();
    ASSERT_EQ(merge.iStatus, 0) << sOutcome(merge);
    // Bob's name Türkis ends up on `cyan`, and his `navy`, added below `cool`, lies below `kalt`.
    // `blue`, which nobody edited, follows its renamed parent.
    EXPECT_EQ(sFileRead(document(m_ann)),
              sDocumentOf(modelParse("kalt=Cool; kalt/cyan=Türkis; kalt/blue=Blue; "
                                     "kalt/navy=Navy; warm=Warm")));
}

// A case of renames with two courses: an empty reason asks for a merge without conflict and leaves
// `resolve` unused, while any other reason asks for a conflict that check names too and that the
// arguments in `resolve` settle completely.
struct GitRenameCase {
    const char* szName;
    std::vector<std::vector<std::string>> ann;
    std::vector<std::vector<std::string>> bob;
    // The conflict the merge names, or none for a clean merge.
    const char* szReason;
    // With a conflict: how Ann resolves it.
    std::vector<std::string> resolve;
    // The document after the merge, and the resolution where there is a conflict.
    const char* szResult;
};

TEST_F(GitMergeTest, RenamesOfOneItemOnBothSidesMergeOrConflictAsOneChange) {
    const std::vector<std::string> level{"--level", "project"};
    // Appends the level to each edit, so that the cases below show only what differs between them.
    const auto edit = [&level](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), level.begin(), level.end());
        return arguments;
    };
    // `teal` holds the item `deep` in each case, so the results also show that items below a
    // renamed one stay with it. A conflict is resolved by the new id on the side taken: `aqua` in
    // the first case, `cyan` in the second, where Bob's side also brings back `deep`, which Ann's
    // removal had taken away. Bob's `red` in the first case is no part of the conflict and must
    // survive it.
    const std::vector<GitRenameCase> cases{
        {"renamed to different ids",
         {edit({"rename", "lib", "teal", "cyan"})},
         {edit({"rename", "lib", "teal", "aqua"}),
          edit({"set", "lib", "red", "--parent", "warm", "--name", "Red"})},
         "'teal': renamed to 'cyan' on ours side and to 'aqua' on theirs side",
         {"--theirs", "aqua"},
         "cool=Cool; cool/aqua=Teal; aqua/deep=Deep; warm=Warm; warm/red=Red"},
        {"renamed on one side, removed on the other",
         {edit({"remove", "lib", "teal"})},
         {edit({"rename", "lib", "teal", "cyan"})},
         "'teal': removed on ours side, and renamed to 'cyan' on theirs",
         {"--theirs", "cyan"},
         "cool=Cool; cool/cyan=Teal; cyan/deep=Deep; warm=Warm"},
        {"renamed on one side, moved on the other",
         {edit({"rename", "lib", "teal", "cyan"})},
         {edit({"move", "lib", "teal", "--parent", "warm"})},
         "",
         {},
         "cool=Cool; warm=Warm; warm/cyan=Teal; cyan/deep=Deep"},
        {"renamed alike on both sides",
         {edit({"rename", "lib", "teal", "cyan"})},
         {edit({"rename", "lib", "teal", "cyan"}), edit({"set", "lib", "deep", "--name", "Tief"})},
         "",
         {},
         "cool=Cool; cool/cyan=Teal; cyan/deep=Tief; warm=Warm"},
    };
    for (const GitRenameCase& test : cases) {
        SCOPED_TRACE(test.szName);
        fs::remove_all(m_root / "shared.git");
        fs::remove_all(m_ann);
        fs::remove_all(m_bob);
        vClonesMake("cool=Cool; cool/teal=Teal; teal/deep=Deep; warm=Warm");
        for (const auto& arguments : test.ann) {
            vQeldef(m_ann, arguments);
        }
        for (const auto& arguments : test.bob) {
            vQeldef(m_bob, arguments);
        }
        const Outcome merge = bobThenAnnMerge();
        if (std::string_view(test.szReason).empty()) {
            EXPECT_EQ(merge.iStatus, 0) << sOutcome(merge);
        } else {
            EXPECT_NE(merge.iStatus, 0) << sOutcome(merge);
            EXPECT_NE(merge.sErr.find(std::string(": conflict: ") + test.szReason),
                      std::string::npos)
                << sOutcome(merge);
            const Outcome check = qeldef(m_ann, {"check", "Definitions/lib.xml"});
            EXPECT_EQ(check.iStatus, 1);
            EXPECT_NE(check.sErr.find(std::string(": conflict: ") + test.szReason),
                      std::string::npos)
                << sOutcome(check);
            std::vector<std::string> resolve{"resolve", "Definitions/lib.xml"};
            resolve.insert(resolve.end(), test.resolve.begin(), test.resolve.end());
            const Outcome resolved = qeldef(m_ann, resolve);
            // Status 0 means that no conflict is left, so one resolve has to be enough for each of
            // these cases.
            EXPECT_EQ(resolved.iStatus, 0) << sOutcome(resolved);
        }
        // Stands outside the branches on purpose: a merge without conflict and a resolved one are
        // held to the same kind of result.
        EXPECT_EQ(sFileRead(document(m_ann)), sDocumentOf(modelParse(test.szResult)));
    }
}

TEST_F(GitMergeTest, DocumentsTheDriverCannotReadAreLeftToGitUntouched) {
    vClonesMake("warm=Warm; cool=Cool");
    vQeldef(m_ann, {"set", "lib", "red", "--name", "Red", "--level", "project"});
    const std::string sAnn = sFileRead(document(m_ann));
    // Bob's document is of a newer format.
    std::string sNewer = sFileRead(document(m_bob));
    // The 12 characters of "<definition " are replaced up to and including the space, so the
    // attributes that follow stay as they were. The text is edited by hand because qeldef itself
    // writes the format it reads.
    sNewer.replace(sNewer.find("<definition "), 12, "<definition format=\"2\" ");
    vFileWrite(document(m_bob), sNewer);
    const Outcome merge = bobThenAnnMerge();
    EXPECT_NE(merge.iStatus, 0) << sOutcome(merge);
    EXPECT_NE(merge.sErr.find("written in format 2; this program reads format 1"),
              std::string::npos)
        << sOutcome(merge);
    EXPECT_NE(merge.sErr.find("not merged by item"), std::string::npos) << sOutcome(merge);
    // Ann's file has no markers and none of Bob's items, yet git lists it as unmerged below. So
    // the failure stops the merge visibly instead of passing her version off as the result.
    EXPECT_EQ(sFileRead(document(m_ann)), sAnn);
    EXPECT_EQ(git(m_ann, {"status", "--porcelain"}).sOut, "UU Definitions/lib.xml\n");
}

// No repository is made in this test, so git-setup has no configuration to write to. It must
// notice that before creating files, or a failed set-up would leave a .gitattributes behind.
TEST_F(GitMergeTest, SetUpOutsideAWorkTreeFailsAndWritesNothing) {
    fs::create_directories(m_root / "nowhere");
    const Outcome outcome = qeldef(m_root / "nowhere", {"git-setup"});
    EXPECT_EQ(outcome.iStatus, 1) << sOutcome(outcome);
    EXPECT_NE(outcome.sErr.find("is not in a git work tree"), std::string::npos)
        << sOutcome(outcome);
    EXPECT_FALSE(fs::exists(m_root / "nowhere" / "Definitions" / ".gitattributes"));
}

// The driver's inputs as an attacker or a careless tool leaves them: each is refused with status
// 5 (left to git) or 2 (usage), and our side's file stays as it was.
TEST_F(GitMergeTest, InputsThatAreNoDocumentsLeaveOursUntouched) {
    const fs::path base = m_root / "base.xml";
    const fs::path ours = m_root / "ours.xml";
    const fs::path theirs = m_root / "theirs.xml";
    // Ours differs from the base used below (A1 against A), so a merge that went ahead would be
    // seen: it would add `b` from their side to this text.
    const std::string sOurs = sDocumentOf(modelParse("a=A1"));
    // `prepare` runs once three good files are in place and spoils one of them, so each case has a
    // single cause for its refusal.
    struct Case {
        const char* szName;
        std::function<void()> prepare;
        int iStatus;
        const char* szError;
    };
    // The old file has to go first, since mkfifo fails on a name that exists. The ASSERT leaves
    // only this lambda; the case then goes on and fails on its status.
    const auto vFifo = [](const fs::path& path) {
        fs::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    };
    const std::vector<Case> cases{
        {"their side a FIFO", [&] { vFifo(theirs); }, 5, "not a regular file"},
        {"the base a folder",
         [&] {
             fs::remove(base);
             fs::create_directory(base);
         },
         5, "not a regular file"},
        {"their side missing", [&] { fs::remove(theirs); }, 5, "no such file"},
        {"their side truncated",
         [&] { vFileWrite(theirs, sDocumentOf(modelParse("a=A")).substr(0, 60)); }, 5,
         "truncated document"},
        {"an item id twice on their side",
         [&] {
             // The two `b` have different parents, one below `a` and one at the top: an id has to
             // be unique in the whole document, not just among its siblings.
             vFileWrite(theirs,
                        "<definition id=\"lib\"><item id=\"a\"><item id=\"b\"/></item>"
                        "<item id=\"b\"/></definition>");
         },
         5, "the item id 'b' occurs twice"},
        {"our side a FIFO", [&] { vFifo(ours); }, 5, "not a regular file"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.szName);
        // remove_all rather than remove, because the case before may have left a folder or a FIFO
        // under one of these names.
        for (const fs::path* pPath : {&base, &ours, &theirs}) {
            fs::remove_all(*pPath);
        }
        vFileWrite(base, sDocumentOf(modelParse("a=A")));
        vFileWrite(ours, sOurs);
        vFileWrite(theirs, sDocumentOf(modelParse("a=A; b=B")));
        test.prepare();
        // The fourth argument stands for the path that git passes as %P. Messages must use it, as
        // the error checked below does, because the other three names would tell a user nothing
        // about the document concerned.
        const Outcome outcome =
            run(kszQeldef, {"merge", base.string(), ours.string(), theirs.string(), "lib.xml"});
        EXPECT_EQ(outcome.iStatus, test.iStatus) << sOutcome(outcome);
        EXPECT_NE(outcome.sErr.find(test.szError), std::string::npos) << sOutcome(outcome);
        EXPECT_NE(outcome.sErr.find("error: lib.xml: cannot merge: "), std::string::npos)
            << sOutcome(outcome);
        // Opening a FIFO for reading waits until someone writes to it, so where ours is one, the
        // test looks at its type and does not read it.
        if (fs::is_regular_file(ours)) {
            EXPECT_EQ(sFileRead(ours), sOurs);
        } else {
            EXPECT_TRUE(fs::is_fifo(ours));
        }
    }
    // Our side behind a symbolic link: the link is replaced by the merge, its target untouched.
    for (const fs::path* pPath : {&base, &ours, &theirs}) {
        fs::remove_all(*pPath);
    }
    vFileWrite(base, sDocumentOf(modelParse("a=A")));
    const fs::path target = m_root / "target.xml";
    vFileWrite(target, sOurs);
    fs::create_symlink(target, ours);
    vFileWrite(theirs, sDocumentOf(modelParse("a=A; b=B")));
    // The merge writes its result as a new file under the name of ours, so the name stops being a
    // link. Writing through the link would have changed a file that is not the one being merged.
    const Outcome linked = run(kszQeldef, {"merge", base.string(), ours.string(), theirs.string()});
    EXPECT_EQ(linked.iStatus, 0) << sOutcome(linked);
    EXPECT_EQ(sFileRead(target), sOurs);
    EXPECT_FALSE(fs::is_symlink(ours));
    EXPECT_EQ(sFileRead(ours), sDocumentOf(modelParse("a=A1; b=B")));
    // A file added on both sides has an empty base: the additions of both combine.
    vFileWrite(base, "");
    vFileWrite(ours, sDocumentOf(modelParse("a=A")));
    vFileWrite(theirs, sDocumentOf(modelParse("b=B")));
    const Outcome added = run(kszQeldef, {"merge", base.string(), ours.string(), theirs.string()});
    EXPECT_EQ(added.iStatus, 0) << sOutcome(added);
    EXPECT_EQ(sFileRead(ours), sDocumentOf(modelParse("a=A; b=B")));
    // Two files are no merge.
    EXPECT_EQ(run(kszQeldef, {"merge", base.string(), ours.string()}).iStatus, 2);
}

// Two conflicts in one document, with changes on one side and untouched items around them, to
// check that each gets its own marker and its own line number.
TEST_F(GitMergeTest, CheckNamesEveryConflictLeftWithItsLine) {
    const fs::path base = m_root / "base.xml";
    const fs::path ours = m_root / "ours.xml";
    const fs::path theirs = m_root / "theirs.xml";
    // After the "|" in a model comes the description. `a` gets two names and `d` two descriptions,
    // which gives the two conflicts; `c` changes only on their side, and `b` and `e` not at all.
    vFileWrite(base, sDocumentOf(modelParse("a=A; b=B; c=C; d=D; e=E")));
    vFileWrite(ours, sDocumentOf(modelParse("a=A1; b=B; c=C; d=D|x; e=E")));
    vFileWrite(theirs, sDocumentOf(modelParse("a=A2; b=B; c=C2; d=D|y; e=E")));
    const Outcome merge =
        run(kszQeldef, {"merge", base.string(), ours.string(), theirs.string(), "lib.xml"});
    EXPECT_EQ(merge.iStatus, 1) << sOutcome(merge);
    const std::string sMerged = sFileRead(ours);
    std::vector<std::size_t> markers;
    std::istringstream lines(sMerged);
    std::string sLine;
    // Takes the line numbers from the merged text itself, so the expectation does not depend on
    // how many lines the markers and the two sides fill.
    for (std::size_t iLine = 1; std::getline(lines, sLine); ++iLine) {
        if (sLine.starts_with("<<<<<<< ")) {
            markers.push_back(iLine);
        }
    }
    ASSERT_EQ(markers.size(), 2U) << sMerged;
    const std::string sExpected = "lib.xml:" + std::to_string(markers[0]) +
                                  ": conflict: 'a': the name was changed on both sides\n"
                                  "lib.xml:" +
                                  std::to_string(markers[1]) +
                                  ": conflict: 'd': the description was changed on both sides\n";
    EXPECT_EQ(merge.sErr, sExpected);
    const Outcome check = run(kszQeldef, {"check", "ours.xml"}, options(m_root));
    EXPECT_EQ(check.iStatus, 1);
    // The text for check is the merge's with "ours.xml" in place of "lib.xml", which has 7
    // characters. If the first marker has a one-digit line number, the first line end is at index
    // 60: the 54 characters from index 7 run up to and including it, indices 61 to 67 are the
    // second "lib.xml", and the rest begins at 68.
    EXPECT_EQ(check.sErr, "ours.xml" + sExpected.substr(7, sExpected.find('\n') - 6) + "ours.xml" +
                              sExpected.substr(sExpected.find('\n') + 8))
        << sOutcome(check);
    // c changed on one side only: merged, outside the markers.
    EXPECT_NE(sMerged.find("\n  <item id=\"c\" name=\"C2\" description=\"\"/>\n<<<<<<< ours"),
              std::string::npos)
        << sMerged;
}

TEST_F(GitMergeTest, DiffNamesEachChangedItemAndItsFields) {
    const fs::path before = m_root / "old.xml";
    const fs::path after = m_root / "new.xml";
    // "#" sets the name of the definition itself. Between the two models `a` moves from `p` to `q`
    // and gets a new name, `b` gains a description, `c` disappears and `n` is new.
    vFileWrite(before, sDocumentOf(modelParse("#=Lib; p=P; q=Q; p/a=A|x; b=B; c=C")));
    vFileWrite(after, sDocumentOf(modelParse("#=Lib2; p=P; q=Q; q/a=A2|x; b=B|y; n=N|new")));
    Outcome outcome = run(kszQeldef, {"diff", before.string(), after.string()});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // A move and a changed field are separate lines, so `a` has two. Fields without a value stay
    // as empty columns, as the parent of `c` and of `n`, so that the position of each column
    // remains fixed.
    EXPECT_EQ(outcome.sOut,
              "definition\tname\tLib\tLib2\n"
              "moved\ta\tp\tq\n"
              "changed\ta\tname\tA\tA2\n"
              "changed\tb\tdescription\t\ty\n"
              "removed\tc\t\tC\t\n"
              "added\tn\t\tN\tnew\n");
    outcome = run(kszQeldef, {"diff", "--json", before.string(), after.string()});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    const nlohmann::json changes = nlohmann::json::parse(outcome.sOut);
    EXPECT_EQ(changes["definition"]["after"]["name"], "Lib2");
    // Here an item has one entry however much of it changed: `a`, `b`, `c` and `n` make 4, where
    // the text above has five item lines. Both changes of `a` are listed in its "fields".
    ASSERT_EQ(changes["items"].size(), 4U);
    EXPECT_EQ(changes["items"][0],
              nlohmann::json({{"id", "a"},
                              {"change", "changed"},
                              {"fields", {"parent", "name"}},
                              {"before", {{"parent", "p"}, {"name", "A"}, {"description", "x"}}},
                              {"after", {{"parent", "q"}, {"name", "A2"}, {"description", "x"}}}}));
    // Index 2 is `c`, which was removed and so has no state afterwards.
    EXPECT_EQ(changes["items"][2]["after"], nullptr);
    // A file git hands in as missing is a definition without items.
    outcome = run(kszQeldef, {"diff", "lib.xml", "/dev/null", "0000", "100644", after.string(),
                              "1111", "100644"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    EXPECT_TRUE(outcome.sOut.starts_with("diff lib.xml\ndefinition\tid\t\tlib\n")) << outcome.sOut;
    // A named file that cannot be found is an error, unlike /dev/null; otherwise a mistyped name
    // would look like a definition whose items were all removed.
    EXPECT_EQ(run(kszQeldef, {"diff", before.string(), (m_root / "nosuch.xml").string()}).iStatus,
              1);
}

}  // namespace
}  // namespace qel::test
