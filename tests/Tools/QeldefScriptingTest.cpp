// qeldef as scripts and people use it day to day: an edit keeps the item where readers see it, a
// save that a higher level hides says so, and conflict markers left in a document are named with
// their line and what to do.

#include <fstream>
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

}  // namespace
