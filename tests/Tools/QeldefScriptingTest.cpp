// qeldef as scripts and people use it day to day: an edit keeps the item where readers see it, a
// save that a higher level hides says so, and conflict markers left in a document are named with
// their line and what to do.

#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/Tools/QeldefFixture.h"

namespace {

namespace fs = std::filesystem;
using qel::test::Arguments;
using qel::test::Outcome;
using qel::test::QeldefTest;
using qel::test::sOutcome;

TEST_F(QeldefTest, SetWithoutParentKeepsTheMergedParentOrRefusesNamingIt) {
    // blue is below cool at the system level; the user level has cool, the project level not.
    const Outcome kept = qeldef({"set", "colours", "blue", "--name", "Blau", "--level", "user"});
    EXPECT_EQ(kept.iStatus, 0) << sOutcome(kept);
    EXPECT_EQ(qeldef({"show", "colours", "--level", "user"}).sOut,
              "colours  Farben — Farben für Beschriftungen und Diagramme\n"
              "├── cool  Kühle Farben\n"
              "│   ├── blue  Blau — Links and selections\n"
              "│   ├── green  Grün — Erfolg\n"
              "│   └── teal  Türkis — Hinweise\n"
              "└── warm  Warme Farben\n"
              "    └── red  Rot — Fehler\n");
    const auto before = files();
    const Outcome refused =
        qeldef({"set", "colours", "green", "--name", "G", "--level", "project"});
    EXPECT_EQ(refused.iStatus, 1);
    EXPECT_EQ(refused.sErr,
              "error: the project document of colours has no item cool to put green under (cool "
              "is at the system and user levels); set the parent at this level first (cool is "
              "green's parent in the merged view), or give --parent (--parent colours puts green "
              "at the top)\n");
    EXPECT_EQ(files(), before);
    // Named, the top is taken as asked.
    const Outcome top = qeldef(
        {"set", "colours", "green", "--parent", "colours", "--name", "G", "--level", "project"});
    EXPECT_EQ(top.iStatus, 0) << sOutcome(top);
    EXPECT_NE(
        qeldef({"show", "colours", "--level", "project"}).sOut.find("├── green  G — Erfolg\n"),
        std::string::npos);
    // A new item still goes to the top.
    EXPECT_EQ(qeldef({"set", "colours", "grey", "--level", "project"}).iStatus, 0);
    EXPECT_EQ(qeldef({"get", "colours", "grey"}).sOut, "project\tgrey\t\t\n");
}

TEST_F(QeldefTest, ASaveThatAHigherLevelOverridesSaysWhatReadersSee) {
    struct Case {
        Arguments arguments;
        std::string sErr;
    };
    const Case cases[] = {
        {{"set", "colours", "red", "--name", "Rouge", "--level", "user"},
         "note: the project level overrides red: readers see 'Signalrot' (the project document "
         "of colours)\n"},
        {{"set", "colours", "teal", "--name", "Cyan", "--level", "system"},
         "note: the user level overrides teal: readers see 'Türkis' (the user document of "
         "colours)\n"},
        // The level written wins: nothing to say.
        {{"set", "colours", "teal", "--name", "Cyan", "--level", "project", "--parent", "colours"},
         ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = qeldef(c.arguments);
        EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
        // The system level's own note comes after.
        EXPECT_TRUE(outcome.sErr.starts_with(c.sErr)) << outcome.sErr;
        EXPECT_EQ(c.sErr.empty(), outcome.sErr.find("overrides") == std::string::npos)
            << outcome.sErr;
    }
    const Outcome json =
        qeldef({"set", "colours", "red", "--name", "Rouge", "--level", "user", "--json"});
    EXPECT_EQ(nlohmann::json::parse(json.sErr)["note"],
              "the project level overrides red: readers see 'Signalrot' (the project document of "
              "colours)");
}

TEST_F(QeldefTest, ConflictMarkersAreNamedWithTheirLineAndWhatToDo) {
    // Git's own line merge, without the merge driver: markers that carry no reasons.
    const std::string sConflicted =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<definition id=\"colours\" name=\"Farben\">\n"
        "<<<<<<< HEAD\n"
        "  <item id=\"red\" name=\"Rot\"/>\n"
        "=======\n"
        "  <item id=\"red\" name=\"Rouge\"/>\n"
        ">>>>>>> other\n"
        "</definition>\n";
    std::ofstream(projectDocument("colours")) << sConflicted;
    const std::string sDocument = projectDocument("colours").string();
    const std::string sLineMerge =
        "both sides changed these lines and git merged the document line by line, not by item "
        "(run 'qeldef git-setup' in each clone so that git merges definitions by item)";
    const Outcome checked = qeldef({"check", sDocument});
    EXPECT_EQ(checked.iStatus, 1);
    EXPECT_EQ(checked.sErr, sDocument + ":3: conflict: " + sLineMerge + "\n");
    const nlohmann::json json = nlohmann::json::parse(qeldef({"check", "--json", sDocument}).sOut);
    EXPECT_EQ(json["files"][0]["conflicts"][0]["reasons"], sLineMerge);
    // Commands that need the document say where the conflict is and what to run.
    const std::string sUnresolved =
        "error: cannot read the project document of colours: unresolved merge conflict at line "
        "3 of " +
        sDocument + ": run 'qeldef check " + sDocument + "' to see each, 'qeldef resolve " +
        sDocument + " --ours' (or --theirs) to take one side\n";
    for (const Arguments& arguments :
         {Arguments{"show", "colours", "--level", "project"},
          Arguments{"set", "colours", "red", "--name", "R", "--level", "project"}}) {
        const Outcome outcome = qeldef(arguments);
        EXPECT_EQ(outcome.iStatus, 1) << arguments[0];
        EXPECT_EQ(outcome.sErr, sUnresolved) << arguments[0];
    }
}

TEST_F(QeldefTest, LockRunsACommandWhileTheLevelIsHeldAndAnswersItsStatus) {
    std::string sQeldef = qel::test::kszQeldef;
    for (const std::string& sArgument : levelArguments()) {
        sQeldef += " '" + sArgument + "'";
    }
    // Inside, a writer of that level finds it held, by the lock's own process (the shell's
    // parent), and a writer of another level goes ahead; the command's status comes out.
    const Outcome locked = qeldef(
        {"lock", "colours", "--level", "project", "--", "sh", "-c",
         "echo $PPID; " + sQeldef +
             " set colours red --name X --level project --json 2>&1; echo status $?; " + sQeldef +
             " set colours red --name X --level user >/dev/null && echo user saved; exit 7"});
    EXPECT_EQ(locked.iStatus, 7) << sOutcome(locked);
    std::istringstream lines(locked.sOut);
    std::string sParent;
    std::string sError;
    std::string sStatus;
    std::string sUser;
    std::getline(lines, sParent);
    std::getline(lines, sError);
    std::getline(lines, sStatus);
    std::getline(lines, sUser);
    EXPECT_EQ(sStatus, "status 3");
    EXPECT_EQ(sUser, "user saved");
    const nlohmann::json error = nlohmann::json::parse(sError);
    EXPECT_EQ(error["code"], "locked");
    EXPECT_EQ(error["holder"]["process"].get<std::uint64_t>(), std::stoull(sParent)) << sError;
    EXPECT_NE(error["message"].get<std::string>().find("(held by process " + sParent),
              std::string::npos)
        << sError;
    EXPECT_EQ(qeldef({"get", "colours", "red", "--field", "name"}).sOut, "Signalrot\n");
    // Once the command ended the lock is gone, even though a process that it started lives on.
    const Outcome leftBehind = qeldef({"lock", "colours", "--level", "project", "--", "sh", "-c",
                                       "sleep 60 >/dev/null 2>&1 </dev/null & echo $!"});
    ASSERT_EQ(leftBehind.iStatus, 0) << sOutcome(leftBehind);
    const Outcome after = qeldef({"set", "colours", "red", "--name", "Y", "--level", "project"});
    ::kill(static_cast<pid_t>(std::stol(leftBehind.sOut)), SIGKILL);
    EXPECT_EQ(after.iStatus, 0) << sOutcome(after);
    // An interrupt meant for the command does not end the lock's holder before the command.
    const Outcome interrupted = qeldef({"lock", "colours", "--level", "project", "--", "sh", "-c",
                                        "kill -INT $PPID; echo still held; exit 4"});
    EXPECT_EQ(interrupted.iStatus, 4) << sOutcome(interrupted);
    EXPECT_EQ(interrupted.sOut, "still held\n");
    // A command that cannot be run, and a document that is not there, are told apart.
    struct Case {
        Arguments arguments;
        int iStatus;
        std::string sErr;
    };
    const Case cases[] = {
        {{"lock", "colours", "--level", "project", "--", "qel-no-such-command"},
         127,
         "error: cannot run 'qel-no-such-command': No such file or directory\n"},
        {{"lock", "units", "--level", "user", "--", "true"},
         1,
         "error: the user document of units does not exist (" + userDocument("units").string() +
             "); create it first with 'qeldef create units --level user'\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = qeldef(c.arguments);
        EXPECT_EQ(outcome.iStatus, c.iStatus) << sOutcome(outcome);
        EXPECT_EQ(outcome.sErr, c.sErr);
    }
    EXPECT_FALSE(fs::exists(userDocument("units")));
}

TEST_F(QeldefTest, GetAndDiffAnswerAsGitConfigAndDiffDo) {
    struct Case {
        Arguments arguments;
        int iStatus;
        std::string sOut;
    };
    const std::string sUserDocument = userDocument("colours").string();
    const std::string sProjectDocument = projectDocument("colours").string();
    const Case cases[] = {
        // One level's item, as that level holds it, even where a higher level wins.
        {{"get", "colours", "red", "--level", "user"}, 0, "user\tred\tRot\tFehler\n"},
        {{"get", "colours", "red", "--level", "system", "--field", "name"}, 0, "Red\n"},
        {{"get", "colours", "blue", "--level", "user"}, 1, ""},
        {{"get", "colours", "--level", "project", "--field", "name"},
         0,
         "Hausfarben\n藍色\nSignalrot\nWarme Farben\n"},
        // Without ids: every merged item, as --all.
        {{"get", "units", "--field", "level"},
         0,
         "system\nsystem\nproject\nsystem\nproject\nproject\n"},
        // diff --exit-code: 0 the same, 1 different, 2 unreadable.
        {{"diff", "--exit-code", sUserDocument, sUserDocument}, 0, ""},
        {{"diff", "--exit-code", sUserDocument, sProjectDocument}, 1, ""},
        {{"diff", "--exit-code", sUserDocument, "/nonexistent.xml"}, 2, ""},
        {{"diff", sUserDocument, sProjectDocument}, 0, ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = qeldef(c.arguments);
        EXPECT_EQ(outcome.iStatus, c.iStatus) << sOutcome(outcome);
        if (c.arguments[0] == "get") {
            EXPECT_EQ(outcome.sOut, c.sOut) << sOutcome(outcome);
        }
    }
    EXPECT_EQ(qeldef({"get", "colours"}).sOut, qeldef({"get", "colours", "--all"}).sOut);
    EXPECT_EQ(qeldef({"get", "colours", "blue", "--level", "user"}).sErr,
              "error: the user document of colours has no item blue\n");
}

TEST_F(QeldefTest, QelLevelIsTheWritersDefaultLevelButNeverTheSystemOne) {
    const Outcome set =
        qeldef({"set", "colours", "grey", "--name", "Grau"}, {{"QEL_LEVEL=project"}});
    EXPECT_EQ(set.iStatus, 0) << sOutcome(set);
    EXPECT_EQ(qeldef({"get", "colours", "grey"}).sOut, "project\tgrey\tGrau\t\n");
    // The command line wins.
    EXPECT_EQ(qeldef({"set", "colours", "grey", "--name", "Grey", "--level", "user"},
                     {{"QEL_LEVEL=project"}})
                  .iStatus,
              0);
    EXPECT_EQ(qeldef({"get", "colours", "grey", "--level", "user", "--field", "name"}).sOut,
              "Grey\n");
    const auto before = files();
    struct Case {
        std::string sVariable;
        std::string sErr;
    };
    const Case cases[] = {
        {"QEL_LEVEL=system",
         "error: QEL_LEVEL is 'system': it takes user or project (the system level is written "
         "only when --level names it)\n"},
        {"QEL_LEVEL=team",
         "error: QEL_LEVEL is 'team': it takes user or project (the system level is written "
         "only when --level names it)\n"},
        {"QEL_LEVEL",
         "error: --level is required (user, project or system), or set QEL_LEVEL to user or "
         "project\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = qeldef({"remove", "colours", "red"}, {{c.sVariable}});
        EXPECT_EQ(outcome.iStatus, 2) << c.sVariable;
        EXPECT_TRUE(outcome.sErr.starts_with(c.sErr)) << outcome.sErr;
    }
    EXPECT_EQ(files(), before);
}

}  // namespace
