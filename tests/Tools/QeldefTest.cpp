// The command-line tool run as a person runs it: a separate process with arguments, on a copy of
// the example suite, its output and exit status checked.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/ReadOnlyFolder.h"
#include "tests/Tools/QeldefFixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qel::definition::Item;
using qel::definition::Node;
using qel::test::Arguments;
using qel::test::kszExamples;
using qel::test::kszQeldef;
using qel::test::kszStopAtLock;
using qel::test::Outcome;
using qel::test::ProcessOptions;
using qel::test::QeldefTest;
using qel::test::sOutcome;

// ---------------------------------------------------------------------------------------------
// Where the levels are

TEST_F(QeldefTest, FoldersComeFromTheOptionsBeforeTheEnvironment) {
    // The first entry of QEL_USER_DIRS has no Definitions folder, the second has one. The expected
    // user line therefore also shows that the search goes past a candidate without one instead of
    // reporting the first.
    const ProcessOptions environment{
        {"QEL_SYSTEM_DIR=" + system().string(),
         "QEL_USER_DIRS=" + (m_root / "none").string() + ":" + user().string(),
         "QEL_PROJECT_DIR=" + (m_root / "elsewhere").string()}};
    // No directory option is given here, so the environment is what decides all three folders.
    const Outcome outcome = qel::test::run(kszQeldef, {"folders"}, environment);
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // The project folder named by the environment is absent, which is reported as "missing" and is
    // no failure: the status above stays 0. The levels come in rising order of precedence: system,
    // user, project.
    EXPECT_EQ(outcome.sOut, "system   exists   " + (system() / "Resources/Definitions").string() +
                                "\nuser     exists   " + (user() / "Definitions").string() +
                                "\nproject  missing  " +
                                (m_root / "elsewhere/Definitions").string() + "\n");

    // The environment is the same and still names "elsewhere" as the project; only the option is
    // new. A project path below project() thus proves that the option wins.
    const Outcome overridden = qel::test::run(
        kszQeldef, {"--project", project().string(), "folders", "--json"}, environment);
    EXPECT_EQ(overridden.iStatus, 0) << sOutcome(overridden);
    const json folders = json::parse(overridden.sOut).at("folders");
    // This has to be an ASSERT: the subscript on a const json array below does not check its
    // bounds, so a shorter list must end the test first.
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[2], json({{"level", "project"},
                                {"path", (project() / "Definitions").string()},
                                {"exists", true}}));
}

// An empty directory is refused as a usage error, status 2, whichever of the three options carries
// it and whether the option stands before or after the command.
TEST_F(QeldefTest, BadDirectoryOptionsAreUsageErrors) {
    struct Case {
        Arguments arguments;
        std::string sError;
    };
    const std::string sUser = user().string();
    // In the second case a good --user comes before the empty one. It is refused all the same, so
    // a usable first value does not hide a bad later one.
    const Case cases[] = {
        {{"show", "colours", "--user", ""}, "error: --user: the directory must not be empty\n"},
        {{"--user", sUser, "--user", "", "show", "colours"},
         "error: --user: the directory must not be empty\n"},
        {{"--system", "", "folders"}, "error: --system: the directory must not be empty\n"},
        {{"set", "colours", "x", "--level", "project", "--project", ""},
         "error: --project: the directory must not be empty\n"},
    };
    for (const Case& c : cases) {
        // The snapshot is taken anew for each case, so a change on disk is reported for the case
        // that made it.
        const auto before = files();
        const Outcome outcome = qel::test::run(kszQeldef, c.arguments);
        EXPECT_EQ(outcome.iStatus, 2) << sOutcome(outcome);
        // Only the start is compared, because the usage text checked on the next line follows the
        // message.
        EXPECT_TRUE(outcome.sErr.starts_with(c.sError)) << outcome.sErr;
        EXPECT_NE(outcome.sErr.find("\nUsage: qeldef "), std::string::npos) << outcome.sErr;
        EXPECT_EQ(outcome.sOut, "");
        EXPECT_EQ(files(), before);
    }

    // A relative directory needs the current directory, which may be gone.
    // Every --user counts: the second candidate is the one with a Definitions folder.
    const Outcome repeated =
        qel::test::run(kszQeldef, {"--user", (m_root / "none").string(), "--user", sUser,
                                   "--project", project().string(), "get", "colours", "teal"});
    EXPECT_EQ(repeated.iStatus, 0) << sOutcome(repeated);
    // teal is an item of the user document, so this line can appear only if the second --user
    // directory was searched.
    EXPECT_EQ(repeated.sOut, "user\tteal\tTürkis\tHinweise\n");

    // The current directory must be read while it still exists, since fs::current_path() throws
    // once it is gone. The child process inherits the current directory of this one, which is why
    // the test itself has to move.
    const fs::path here = fs::current_path();
    const fs::path gone = m_root / "gone";
    fs::create_directories(gone);
    fs::current_path(gone);
    // An empty directory can be removed while a process stands in it; the process then has a
    // current directory without a path, and a relative option has nothing to be resolved against.
    fs::remove(gone);
    const Outcome outcome = qel::test::run(kszQeldef, {"--project", "relative", "folders"});
    // The current directory belongs to the whole test process. It is put back before the checks,
    // so that neither they nor later tests run from a directory that no longer exists.
    fs::current_path(here);
    EXPECT_EQ(outcome.iStatus, 2) << sOutcome(outcome);
    // The text after the last colon is left open here; only the option and the value at fault are
    // pinned.
    EXPECT_TRUE(
        outcome.sErr.starts_with("error: --project: cannot make 'relative' an absolute "
                                 "path: "))
        << outcome.sErr;
}

// The environment of a person without a home, whose current directory is the project.
ProcessOptions homelessIn(const fs::path& directory, const fs::path& system) {
    // Entries without "=" name variables the child must not have, so nothing from the environment
    // of the person running the tests leaks in. QEL_PROJECT_DIR is among them: the project is then
    // found from the directory the process starts in, the last field. The middle field is the one
    // that ASaveThatFailsIsReportedAndLeavesTheDocument sets to 0 as a file size limit.
    return {{"HOME", "XDG_CONFIG_HOME", "QEL_USER_DIRS", "QEL_PROJECT_DIR",
             "QEL_SYSTEM_DIR=" + system.string()},
            -1,
            directory.string()};
}

// Two settings must give the same answer: no HOME at all, and a HOME that is a relative path. With
// "HOME=." a user folder made from it would depend on the current directory, which is the project
// here.
TEST_F(QeldefTest, WithoutAHomeTheUserLevelHasNoFolder) {
    const fs::path projectDefinitions = project() / "Definitions";
    const ProcessOptions homeless = homelessIn(project(), system());
    ProcessOptions relativeHome = homeless;
    // The copied list already has "HOME" without a value, so this later entry has to win for the
    // second setting to differ from the first.
    relativeHome.environment.emplace_back("HOME=.");
    for (const ProcessOptions& options : {homeless, relativeHome}) {
        const Outcome folders = qel::test::run(kszQeldef, {"folders"}, options);
        EXPECT_EQ(folders.iStatus, 0) << sOutcome(folders);
        // "none" differs from "missing": a missing folder has a known path where it could be
        // created, while here there is no path at all, so the reason stands in its place.
        EXPECT_EQ(folders.sOut, "system   exists   " +
                                    (system() / "Resources/Definitions").string() +
                                    "\nuser     none     no folder: no user directory is set\n"
                                    "project  exists   " +
                                    projectDefinitions.string() + "\n");
        const json asJson =
            json::parse(qel::test::run(kszQeldef, {"folders", "--json"}, options).sOut);
        // In JSON the same case is a null path with a "reason", so a script need not read the text
        // to tell it from a folder that is merely absent.
        EXPECT_EQ(asJson.at("folders").at(1), json({{"level", "user"},
                                                    {"path", nullptr},
                                                    {"exists", false},
                                                    {"reason", "no user directory is set"}}));
    }

    // The project document is never taken for the user one.
    const Outcome levels = qel::test::run(kszQeldef, {"levels", "units"}, homeless);
    // A level without a folder is a normal state for reading, so the status is 0; compare
    // AnUnreadableLevelBlocksOnlyWhatDependsOnIt, where a broken document makes the same command
    // return 1.
    EXPECT_EQ(levels.iStatus, 0) << sOutcome(levels);
    // units suits this check because the project has a document of it: a user folder that fell
    // back to the current directory would find that document and list it as the user's.
    EXPECT_NE(levels.sOut.find("\nuser     none        -                     -         no "
                               "folder: no user directory is set\n"),
              std::string::npos)
        << levels.sOut;
    const json levelsJson =
        json::parse(qel::test::run(kszQeldef, {"levels", "units", "--json"}, homeless).sOut);
    EXPECT_EQ(levelsJson.at("levels").at(1).at("path"), nullptr);
    EXPECT_EQ(levelsJson.at("levels").at(1).at("reason"), "no user directory is set");
}

// Each of the three settings is tried with each of the five commands. The list of commands
// includes `show`, so reading the user level alone is refused just as writing to it is.
TEST_F(QeldefTest, WritingAtALevelWithoutAFolderIsRefused) {
    // Without a home; and with the user directory the project directory, by path or by link.
    fs::create_symlink(project(), m_root / "link");
    const std::string sUnset = "error: the user level has no folder (no user directory is set)";
    // The message names the folder by the path the user gave, not by the one it resolves to: with
    // the link it says link/Definitions, although that is the same folder as
    // project()/Definitions.
    const auto sShared = [](const fs::path& userDirectory) {
        return "error: the user level has no folder (its folder would be " +
               (userDirectory / "Definitions").string() + ", the project level's folder)";
    };
    struct Setting {
        ProcessOptions options;
        Arguments directories;
        std::string sError;
    };
    // Only the first setting needs a special environment; the other two pass both directories as
    // options. The link case shows that the two folders are compared by what they are and not by
    // their spelling.
    const Setting settings[] = {
        {homelessIn(project(), system()), {}, sUnset},
        {{}, {"--user", project().string(), "--project", project().string()}, sShared(project())},
        {{},
         {"--user", (m_root / "link").string(), "--project", project().string()},
         sShared(m_root / "link")},
    };
    // The commands would succeed or at least get further with a proper user folder, and each names
    // the user level, so the level itself is the reason for the refusal.
    const Arguments commands[] = {
        {"create", "zz", "--level", "user"},
        {"import", systemDocument("colours").string(), "--level", "user", "--replace"},
        {"set", "colours", "teal", "--parent", "cool", "--level", "user"},
        {"remove", "units", "micrometre", "--level", "user"},
        {"show", "units", "--level", "user"},
    };
    for (const Setting& setting : settings) {
        for (const Arguments& command : commands) {
            // A fresh copy is made for each command, so the arguments of one do not pile up in the
            // next. The directories go in front, as options of the tool itself.
            Arguments arguments = setting.directories;
            arguments.insert(arguments.end(), command.begin(), command.end());
            const auto before = files();
            const Outcome outcome = qel::test::run(kszQeldef, arguments, setting.options);
            // The status is 1, not 2: the command line is well formed, but the level cannot be
            // used.
            EXPECT_EQ(outcome.iStatus, 1) << command[0] << "\n" << sOutcome(outcome);
            EXPECT_EQ(outcome.sErr, setting.sError + "; see 'qeldef folders'\n") << command[0];
            EXPECT_EQ(outcome.sOut, "") << command[0];
            EXPECT_EQ(files(), before) << command[0];
        }
    }
    // This looks in the project directory itself, not in its Definitions folder. In the first
    // setting the process runs there, so a document written below an empty folder path would land
    // exactly here.
    EXPECT_FALSE(fs::exists(project() / "zz.xml"));
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST_F(QeldefTest, GetPrintsMergedItemsInRequestOrderWithTheirLevel) {
    // The order of the request is neither that of the ids nor that of the levels, so output sorted
    // by either would fail. Between them the four items come from all three levels.
    const Outcome outcome = qeldef({"get", "colours", "red", "teal", "orange", "indigo"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // The tab-separated fields are level, id, name and description. The level is that of the
    // highest document holding the item: red exists at all three levels and is printed from the
    // project.
    EXPECT_EQ(outcome.sOut,
              "project\tred\tSignalrot\tFehler im Projekt\n"
              "user\tteal\tTürkis\tHinweise\n"
              "system\torange\tOrange\tWarnings\n"
              "project\tindigo\t藍色\tKopfzeilen\n");
    EXPECT_EQ(outcome.sErr, "");
}

TEST_F(QeldefTest, GetAllListsEveryMergedItemAndShowOriginNamesItsDocument) {
    Outcome outcome = qeldef({"get", "shortcuts", "--all"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // With --all there is no request order, so the items come sorted by id. quit is listed from
    // the system level because the user document does not override it.
    EXPECT_EQ(outcome.sOut,
              "user\topen\tÖffnen\tStrg+O\nsystem\tquit\tQuit\tCtrl+Q\n"
              "user\tsave\tSpeichern\tStrg+S\n");
    outcome = qeldef({"get", "colours", "--all", "--show-origin"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    std::istringstream lines(outcome.sOut);
    std::string sLine;
    std::vector<std::string> ids;
    while (std::getline(lines, sLine)) {
        const std::string sLevel = sLine.substr(0, sLine.find('\t'));
        // The id lies between the first and second tab. For "user\tteal\tTürkis" the level has 4
        // characters, the id starts at 5, the second tab is at 9, and the length is 9 - 4 - 1 = 4,
        // which gives "teal".
        const std::string sId = sLine.substr(
            sLevel.size() + 1, sLine.find('\t', sLevel.size() + 1) - sLevel.size() - 1);
        // The expected document follows from the level printed on the same line, so the check ties
        // the two columns together for every item without listing nine paths.
        const fs::path document = sLevel == "system" ? systemDocument("colours")
                                  : sLevel == "user" ? userDocument("colours")
                                                     : projectDocument("colours");
        EXPECT_TRUE(sLine.ends_with("\t" + document.string())) << sLine;
        ids.push_back(sId);
    }
    // Ids are sorted across the whole tree: blue, which lies below cool, comes before brand, a
    // top-level item. `show` keeps the nesting instead.
    EXPECT_EQ(ids, (std::vector<std::string>{"blue", "brand", "cool", "green", "indigo", "orange",
                                             "red", "teal", "warm"}));
    // One complete line is pinned as well, since the loop above looks only at the level, the id
    // and the last field.
    EXPECT_NE(outcome.sOut.find("project\tred\tSignalrot\tFehler im Projekt\t" +
                                projectDocument("colours").string() + "\n"),
              std::string::npos);
    // Ids that are command names are ids after a command.
    ASSERT_EQ(qeldef({"set", "shortcuts", "merge", "--name", "Zusammenführen", "--level", "user"})
                  .iStatus,
              0);
    // merge was stored without a description, so its line ends in a tab: the empty field is kept
    // and a reader can still count four fields.
    EXPECT_EQ(qeldef({"get", "shortcuts", "open", "merge"}).sOut,
              "user\topen\tÖffnen\tStrg+O\nuser\tmerge\tZusammenführen\t\n");
    // Ids or --all, not both.
    EXPECT_EQ(qeldef({"get", "colours", "red", "--all"}).iStatus, 2);
}

// One unknown id does not spoil the rest: the items found are still printed in request order on
// the standard output, the unknown one is named on the error output, and the status is 1.
TEST_F(QeldefTest, GetNamesUnknownItemsAndFails) {
    const Outcome outcome = qeldef({"get", "colours", "nosuch", "green", "cool"});
    EXPECT_EQ(outcome.iStatus, 1);
    EXPECT_EQ(outcome.sOut, "user\tgreen\tGrün\tErfolg\nuser\tcool\tKühle Farben\t\n");
    EXPECT_EQ(outcome.sErr, "error: colours has no item nosuch\n");

    const Outcome asJson = qeldef({"get", "colours", "green", "nosuch", "--json"});
    EXPECT_EQ(asJson.iStatus, 1);
    // Both sides are parsed, so white space and the order of keys do not matter, while the order
    // inside arrays does. The unknown ids get an array of their own and are not mixed into the
    // items.
    EXPECT_EQ(json::parse(asJson.sOut),
              json::parse(R"({"definition": "colours", "unknown": ["nosuch"], "items": [
                  {"id": "green", "name": "Grün", "description": "Erfolg", "level": "user"}]})"));
}

TEST_F(QeldefTest, ShowDrawsTheMergedTreeWithOrigins) {
    const Outcome outcome = qeldef({"show", "colours"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // The brackets name the level an item is taken from, then the levels it hides, highest first:
    // red is "project; overrides user, system". Siblings are in id order whatever level they come
    // from, so blue (system), green and teal (user) share one branch. An item without a
    // description, such as cool, is drawn without the dash.
    EXPECT_EQ(outcome.sOut,
              "colours  Farben — Farben für Beschriftungen und Diagramme  [project; overrides "
              "user, system]\n"
              "├── brand  Hausfarben — Farben des Projekts  [project]\n"
              "│   └── indigo  藍色 — Kopfzeilen  [project]\n"
              "├── cool  Kühle Farben  [user; overrides system]\n"
              "│   ├── blue  Blue — Links and selections  [system]\n"
              "│   ├── green  Grün — Erfolg  [user; overrides system]\n"
              "│   └── teal  Türkis — Hinweise  [user]\n"
              "└── warm  Warme Farben  [project; overrides user, system]\n"
              "    ├── orange  Orange — Warnings  [system]\n"
              "    └── red  Signalrot — Fehler im Projekt  [project; overrides user, system]\n");
    EXPECT_EQ(outcome.sErr, "");
}

TEST_F(QeldefTest, ShowMarksAnItemThatAHigherLevelHoldsElsewhere) {
    // No name or description is given, yet the project's teal is expected with both: they are
    // taken from the lower level. brand can be the parent because the project document holds it.
    ASSERT_EQ(qeldef({"set", "colours", "teal", "--parent", "brand", "--level", "project"}).iStatus,
              0);
    const Outcome outcome = qeldef({"show", "colours"});
    // teal is now drawn twice. The copy below brand is the one in effect and carries no "overrides
    // user", since the user's copy is not hidden by it but shown in its own place.
    EXPECT_NE(outcome.sOut.find("│   └── teal  Türkis — Hinweise  [project]\n"), std::string::npos)
        << outcome.sOut;
    // The copy below cool stays visible and is marked as overridden, so a reader sees why an edit
    // of the user's teal has no effect.
    EXPECT_NE(outcome.sOut.find("│   └── teal  Türkis — Hinweise  [user; overridden by project]\n"),
              std::string::npos)
        << outcome.sOut;

    // at() returns a reference into a temporary, so the tree is copied into a variable here; the
    // reference taken on the next line points into that copy and remains valid.
    const json tree = json::parse(qeldef({"show", "colours", "--json"}).sOut).at("tree");
    // The path follows the sorted order: at the top brand is 0, cool is 1 and warm is 2; below
    // cool, blue is 0, green is 1 and teal is 2.
    const json& userTeal = tree.at("children").at(1).at("children").at(2);
    EXPECT_EQ(userTeal.at("id"), "teal");
    EXPECT_EQ(userTeal.at("level"), "user");
    EXPECT_EQ(userTeal.at("overriddenBy"), "project");
}

TEST_F(QeldefTest, ShowOneLevelAlone) {
    const Outcome outcome = qeldef({"show", "units", "--level", "project"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // With a single level there is nothing to merge, so the brackets with origins are absent. The
    // three items here are the same three that LevelsDescribeEachDocument counts for the project.
    EXPECT_EQ(outcome.sOut,
              "units  Unités — Unités de mesure du projet\n"
              "└── length  Longueur\n"
              "    ├── metre  Mètre — m, unité de base\n"
              "    └── micrometre  Micromètre — µm\n");
}

TEST_F(QeldefTest, ShowJsonCarriesLevelsAndOverrides) {
    const Outcome outcome = qeldef({"show", "shortcuts", "--json"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // A null "level" at the top stands for the merged view. Each node always carries "overrides"
    // and "overriddenBy", as an empty array or null where there is nothing to say, so a reader
    // need not test whether the keys are present.
    const json expected = json::parse(R"({"definition": "shortcuts", "level": null, "tree":
        {"id": "shortcuts", "name": "Tastenkürzel", "description": "Tastaturkürzel",
         "level": "user", "overrides": ["system"], "overriddenBy": null, "children": [
          {"id": "open", "name": "Öffnen", "description": "Strg+O", "level": "user",
           "overrides": ["system"], "overriddenBy": null, "children": []},
          {"id": "quit", "name": "Quit", "description": "Ctrl+Q", "level": "system",
           "overrides": [], "overriddenBy": null, "children": []},
          {"id": "save", "name": "Speichern", "description": "Strg+S", "level": "user",
           "overrides": ["system"], "overriddenBy": null, "children": []}]}})");
    EXPECT_EQ(json::parse(outcome.sOut), expected);
}

TEST_F(QeldefTest, ShowColoursByLevelOnlyOnATerminalWithoutNoColor) {
    // The terminal run does not go through qeldef(), so the options naming the level folders have
    // to be added by hand, ahead of the command.
    Arguments arguments = levelArguments();
    arguments.insert(arguments.end(), {"show", "colours"});
    // NO_COLOR without "=" removes the variable, so the test gives the same result for a person
    // who has it set.
    const Outcome coloured = qel::test::runInTerminal(kszQeldef, arguments, {{"NO_COLOR"}});
    EXPECT_EQ(coloured.iStatus, 0) << coloured.sOut;
    // The escape sequences are the standard terminal colours: 35 magenta for the project, 32 green
    // for the user and 34 blue for the system. One item of each level is looked for, and the
    // colour must start right before the id, after the lines of the tree.
    EXPECT_NE(coloured.sOut.find("\x1b[35mred  Signalrot"), std::string::npos) << coloured.sOut;
    EXPECT_NE(coloured.sOut.find("\x1b[32mteal  Türkis"), std::string::npos) << coloured.sOut;
    EXPECT_NE(coloured.sOut.find("\x1b[34mblue  Blue"), std::string::npos) << coloured.sOut;

    const Outcome plain = qel::test::runInTerminal(kszQeldef, arguments, {{"NO_COLOR=1"}});
    EXPECT_EQ(plain.iStatus, 0) << plain.sOut;
    // The text is checked before the absence of escapes on the next line, because an empty output
    // would pass that check alone.
    EXPECT_NE(plain.sOut.find("red  Signalrot"), std::string::npos) << plain.sOut;
    EXPECT_EQ(plain.sOut.find('\x1b'), std::string::npos) << plain.sOut;
}

TEST_F(QeldefTest, LevelsDescribeEachDocument) {
    using namespace std::chrono;
    // The time is built in UTC and converted to the clock of the file system, so the expected text
    // does not depend on the time zone of the machine.
    const auto time = file_clock::from_sys(sys_seconds(sys_days(year(2024) / 5 / 1) + hours(10)));
    fs::last_write_time(systemDocument("units"), time);
    // 90 seconds after 10:00:00 is 10:01:30. The project gets a time of its own, so a time printed
    // for the wrong level would be noticed.
    fs::last_write_time(projectDocument("units"), time + seconds(90));
    const Outcome outcome = qeldef({"levels", "units"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // The missing user document still has its path listed, the place where it would be, with
    // dashes for the time and the count. It is no error, so the status is 0.
    EXPECT_EQ(outcome.sOut, "system   exists      2024-05-01T10:00:00Z  5 items   " +
                                systemDocument("units").string() +
                                "\nuser     missing     -                     -         " +
                                userDocument("units").string() +
                                "\nproject  exists      2024-05-01T10:01:30Z  3 items   " +
                                projectDocument("units").string() + "\n");

    const json levels = json::parse(qeldef({"levels", "units", "--json"}).sOut).at("levels");
    // The whole object is compared, so an additional key fails too. What is unknown for a missing
    // document is null and not 0 or an empty string: a count of 0 would read as a document without
    // items.
    EXPECT_EQ(levels.at(1), json({{"level", "user"},
                                  {"path", userDocument("units").string()},
                                  {"exists", false},
                                  {"readable", false},
                                  {"lastWrite", nullptr},
                                  {"items", nullptr}}));
    EXPECT_EQ(levels.at(2).at("lastWrite"), "2024-05-01T10:01:30Z");
    EXPECT_EQ(levels.at(2).at("items"), 3);
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(QeldefTest, SetOverridesAnItemKeepingTheFieldsNotGiven) {
    // orange exists only in the system document before this. Setting it at the project level makes
    // a project copy that overrides it, and the system document is left as it is.
    const Outcome outcome = qeldef({"set", "colours", "orange", "--parent", "warm", "--name",
                                    "Orangerot", "--level", "project"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    EXPECT_EQ(outcome.sOut, "set orange in the project document of colours (" +
                                projectDocument("colours").string() + ")\n");
    EXPECT_EQ(outcome.sErr, "");
    // Only the name was given. "Warnings" is the system's description, taken over when the
    // project's copy was made.
    EXPECT_EQ(qeldef({"get", "colours", "orange"}).sOut, "project\torange\tOrangerot\tWarnings\n");

    // An item the level holds keeps its name when only its description changes.
    ASSERT_EQ(qeldef({"set", "colours", "orange", "--parent", "warm", "--description", "Achtung",
                      "--level", "project"})
                  .iStatus,
              0);
    // Once the level holds the item, its own fields are the ones kept: the name stays "Orangerot"
    // and does not fall back to the system's "Orange".
    EXPECT_EQ(qeldef({"get", "colours", "orange"}).sOut, "project\torange\tOrangerot\tAchtung\n");
}

// The steps build on one another: red is renamed below warm, warm is moved below cool, and then
// moved back. The final tree must show red still below warm with its new name.
TEST_F(QeldefTest, SetKeepsTheParentAndMovesOnlyWithParentGivenTakingTheSubtree) {
    // red stays below warm when only its name is given.
    Outcome outcome = qeldef({"set", "colours", "red", "--name", "Rouge", "--level", "user"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // warm moves below cool with red below it; the other items stay.
    outcome = qeldef({"set", "colours", "warm", "--parent", "cool", "--level", "user"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // The user level is shown alone because the project also holds warm and red, and in the merged
    // view its copies would win and hide the result.
    EXPECT_EQ(qeldef({"show", "colours", "--level", "user"}).sOut,
              "colours  Farben — Farben für Beschriftungen und Diagramme\n"
              "└── cool  Kühle Farben\n"
              "    ├── green  Grün — Erfolg\n"
              "    ├── teal  Türkis — Hinweise\n"
              "    └── warm  Warme Farben\n"
              "        └── red  Rouge — Fehler\n");
    // And back below the definition itself.
    outcome = qeldef({"set", "colours", "warm", "--parent", "colours", "--level", "user"});
    // The id of the definition given as --parent stands for the root of the document, which is how
    // an item gets back to the top level.
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    EXPECT_EQ(qeldef({"show", "colours", "--level", "user"}).sOut,
              "colours  Farben — Farben für Beschriftungen und Diagramme\n"
              "├── cool  Kühle Farben\n"
              "│   ├── green  Grün — Erfolg\n"
              "│   └── teal  Türkis — Hinweise\n"
              "└── warm  Warme Farben\n"
              "    └── red  Rouge — Fehler\n");
}

// The three edits run on the same user document, and the tree is compared once at the end: the
// move must bring red along, and renaming cool must not detach the items below it.
TEST_F(QeldefTest, MoveAndRenameKeepFieldsAndTheItemsBelow) {
    Outcome outcome = qeldef({"move", "colours", "warm", "--parent", "cool", "--level", "user"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    EXPECT_EQ(outcome.sOut, "moved warm below cool in the user document of colours (" +
                                userDocument("colours").string() + ")\n");
    outcome = qeldef({"rename", "colours", "red", "scarlet", "--level", "user"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    EXPECT_EQ(outcome.sOut, "renamed red to scarlet in the user document of colours (" +
                                userDocument("colours").string() + ")\n");
    outcome = qeldef({"rename", "colours", "cool", "chilly", "--level", "user"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // chilly and scarlet keep the names and descriptions of cool and red, "Kühle Farben" and "Rot
    // — Fehler": a rename changes the id alone.
    EXPECT_EQ(qeldef({"show", "colours", "--level", "user"}).sOut,
              "colours  Farben — Farben für Beschriftungen und Diagramme\n"
              "└── chilly  Kühle Farben\n"
              "    ├── green  Grün — Erfolg\n"
              "    ├── teal  Türkis — Hinweise\n"
              "    └── warm  Warme Farben\n"
              "        └── scarlet  Rot — Fehler\n");
    // The other levels keep their own red.
    EXPECT_EQ(qeldef({"get", "colours", "red", "--field", "level"}).sOut, "project\n");
}

TEST_F(QeldefTest, ExportWritesTheMergedViewOrOneLevelAsADocument) {
    Outcome outcome = qeldef({"export", "colours"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // The export carries no trace of the levels: the item tree is the merged one that `show`
    // draws, as one self-contained document. An empty description is written as an empty
    // attribute, and siblings are in id order.
    EXPECT_EQ(outcome.sOut,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<definition id=\"colours\" name=\"Farben\" description=\"Farben für Beschriftungen "
              "und Diagramme\">\n"
              "  <item id=\"brand\" name=\"Hausfarben\" description=\"Farben des Projekts\">\n"
              "    <item id=\"indigo\" name=\"藍色\" description=\"Kopfzeilen\"/>\n"
              "  </item>\n"
              "  <item id=\"cool\" name=\"Kühle Farben\" description=\"\">\n"
              "    <item id=\"blue\" name=\"Blue\" description=\"Links and selections\"/>\n"
              "    <item id=\"green\" name=\"Grün\" description=\"Erfolg\"/>\n"
              "    <item id=\"teal\" name=\"Türkis\" description=\"Hinweise\"/>\n"
              "  </item>\n"
              "  <item id=\"warm\" name=\"Warme Farben\" description=\"\">\n"
              "    <item id=\"orange\" name=\"Orange\" description=\"Warnings\"/>\n"
              "    <item id=\"red\" name=\"Signalrot\" description=\"Fehler im Projekt\"/>\n"
              "  </item>\n"
              "</definition>\n");
    // One level alone reads as that level's document does, and goes back in through import -.
    outcome = qeldef({"export", "colours", "--level", "user"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    Node exported;
    qel::definition::DocumentStream stream{std::string(outcome.sOut)};
    // Both reads are ASSERTs, because comparing two trees that failed to load could find them
    // equal and prove nothing.
    ASSERT_TRUE(qel::definition::XmlDocument(exported).boRead(stream));
    Node user;
    std::ifstream file(userDocument("colours"), std::ios::binary);
    ASSERT_TRUE(qel::definition::XmlDocument(user).boRead(file));
    // The trees are compared and not the bytes, since a document on disk may be laid out
    // differently and still say the same.
    EXPECT_EQ(exported, user);
    // The command line is put together as shell text. "$0" stands for the tool, because the first
    // argument after the script of `sh -c` becomes $0, and each level argument is put in single
    // quotes so that the shell takes it literally.
    std::string sLine = "\"$0\"";
    for (const std::string& sArgument : levelArguments()) {
        sLine += " '" + sArgument + "'";
    }
    // The same prefix serves both ends of the pipe, so export and import work on the same folders.
    // The exit status of a pipe is that of its last command, here the import. --replace is needed
    // because the project already has a colours document.
    const Outcome piped = qel::test::run(
        "/bin/sh",
        {"-c", sLine + " export colours | " + sLine + " import - --level project --replace",
         kszQeldef});
    EXPECT_EQ(piped.iStatus, 0) << sOutcome(piped);
    // orange was held only by the system before. The merged export contains every item, so after
    // its import as the project document even orange comes from the project.
    EXPECT_EQ(qeldef({"get", "colours", "orange", "--field", "level"}).sOut, "project\n");
    // The user level has no units document, and asking for a level that is absent is a failure,
    // not an empty document.
    EXPECT_EQ(qeldef({"export", "units", "--level", "user"}).iStatus, 1);
}

TEST_F(QeldefTest, SetAddsAnItemBelowTheRootByDefault) {
    const Outcome outcome = qeldef({"set", "shortcuts", "print", "--name", "Drucken",
                                    "--description", "Strg+P", "--level", "user"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // Without --parent the item goes directly below the root. print is shown between open and
    // save, so siblings are in id order and not in the order they were added.
    EXPECT_EQ(qeldef({"show", "shortcuts", "--level", "user"}).sOut,
              "shortcuts  Tastenkürzel — Tastaturkürzel\n"
              "├── open  Öffnen — Strg+O\n"
              "├── print  Drucken — Strg+P\n"
              "└── save  Speichern — Strg+S\n");
}

TEST_F(QeldefTest, SetAtALevelWithoutDocumentCreatesIt) {
    // The user level has no units document at the start, which the test relies on; the system and
    // the project do.
    const Outcome outcome = qeldef({"set", "units", "mass", "--name", "Masse", "--level", "user"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    // kilogram is asked for as well, to show that the new user document adds to the lower level
    // and does not hide what it leaves out.
    EXPECT_EQ(qeldef({"get", "units", "mass", "kilogram"}).sOut,
              "user\tmass\tMasse\t\nsystem\tkilogram\tKilogram\tkg\n");
    EXPECT_TRUE(fs::exists(userDocument("units")));
}

TEST_F(QeldefTest, RemoveTakesTheSubtreeAndLowerLevelsShowAgain) {
    // The count covers the project document alone: its warm holds only red. The merged view has
    // orange below warm too, but that belongs to the system document and is neither counted nor
    // removed.
    const Outcome outcome = qeldef({"remove", "colours", "warm", "--level", "project"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    EXPECT_EQ(outcome.sOut,
              "removed warm and 1 item below it from the project document of "
              "colours (" +
                  projectDocument("colours").string() + ")\n");
    // With the project's copies gone, the user's warm and red are the highest ones left and come
    // into effect again.
    EXPECT_EQ(qeldef({"get", "colours", "warm", "red"}).sOut,
              "user\twarm\tWarme Farben\t\nuser\tred\tRot\tFehler\n");
}

// Ids that Windows cannot hold stay legal here, with a warning for folders shared with Windows
// machines: on creation, and when a document with such a root is checked.
TEST_F(QeldefTest, IdsWindowsCannotHoldAreWarnedAbout) {
    // The id differs from the device name in case and has an extension, and the warning is
    // expected all the same. The status stays 0, because on this system the file can be written.
    const Outcome created = qeldef({"create", "Aux.old", "--level", "project"});
    EXPECT_EQ(created.iStatus, 0) << sOutcome(created);
    EXPECT_EQ(created.sErr,
              "warning: Windows cannot hold the definition id 'Aux.old' as a file name: AUX is a "
              "device name on Windows, in any case and with any extension: the file would be the "
              "device\n");
    // `check` is given the path of the document, not the id, so the warning must come from the
    // root id that it reads from the file.
    const Outcome checked = qeldef({"check", projectDocument("Aux.old").string()});
    EXPECT_EQ(checked.iStatus, 0) << sOutcome(checked);
    EXPECT_NE(checked.sErr.find("warning: Windows cannot hold the definition id 'Aux.old'"),
              std::string::npos)
        << sOutcome(checked);
    // An ordinary id serves as the counterpart: without it, a warning printed for every new
    // definition would pass the checks above.
    const Outcome plain = qeldef({"create", "fruit", "--level", "project"});
    EXPECT_EQ(plain.sErr, "") << sOutcome(plain);
}

TEST_F(QeldefTest, CreateWritesANewDefinitionOrOneMoreLevel) {
    const Outcome created = qeldef(
        {"create", "fruit", "--level", "project", "--name", "Obst", "--description", "Früchte"});
    EXPECT_EQ(created.iStatus, 0) << sOutcome(created);
    EXPECT_EQ(created.sOut, "created the project document of fruit (" +
                                projectDocument("fruit").string() + ")\n");
    // An ASSERT, since the tree expected below needs this item.
    ASSERT_EQ(qeldef({"set", "fruit", "apple", "--name", "Apfel", "--level", "project"}).iStatus,
              0);
    EXPECT_EQ(qeldef({"show", "fruit"}).sOut,
              "fruit  Obst — Früchte  [project]\n└── apple  Apfel  [project]\n");

    // One more level takes the fields the definition has, unless given.
    EXPECT_EQ(qeldef({"create", "fruit", "--level", "user", "--name", "Fruit"}).iStatus, 0);
    EXPECT_EQ(qeldef({"show", "fruit", "--level", "user"}).sOut, "fruit  Fruit — Früchte\n");
}

TEST_F(QeldefTest, ImportStoresADocumentAsOneLevel) {
    // The document is built and written with the library itself, so the test depends on no example
    // file and can change the tree for the next import.
    Node tree(Item("tasks", "Aufgaben", ""));
    tree.nodeAdd(Item("review", "Durchsicht", "vor dem Zusammenführen"));
    const fs::path file = m_root / "tasks.xml";
    ASSERT_TRUE(qel::definition::XmlDocument(tree).boWrite(file.string()));

    const Outcome created = qeldef({"import", file.string(), "--level", "user"});
    EXPECT_EQ(created.iStatus, 0) << sOutcome(created);
    // The id in the message and in the name of the stored document is that of the root element,
    // and the message also names the file the document came from.
    EXPECT_EQ(created.sOut, "created the user document of tasks (" +
                                userDocument("tasks").string() + ") from " + file.string() + "\n");
    EXPECT_EQ(qeldef({"get", "tasks", "review"}).sOut,
              "user\treview\tDurchsicht\tvor dem Zusammenführen\n");

    // The extra item tells the two versions of the document apart: merge can be found later only
    // if the second import really replaced the first.
    tree.nodeAdd(Item("merge", "Zusammenführen", ""));
    ASSERT_TRUE(qel::definition::XmlDocument(tree).boWrite(file.string()));
    const Outcome refused = qeldef({"import", file.string(), "--level", "user"});
    EXPECT_EQ(refused.iStatus, 1);
    // An existing level document is not overwritten unasked; the message says which file is in the
    // way and which option allows it.
    EXPECT_EQ(refused.sErr, "error: the user document of tasks already exists (" +
                                userDocument("tasks").string() +
                                "); give --replace to overwrite it\n");
    const Outcome replaced = qeldef({"import", file.string(), "--level", "user", "--replace"});
    EXPECT_EQ(replaced.iStatus, 0) << sOutcome(replaced);
    EXPECT_EQ(qeldef({"get", "tasks", "merge"}).sOut, "user\tmerge\tZusammenführen\t\n");

    // "-" is the standard input.
    Arguments fromInput = levelArguments();
    for (const char* szArgument : {"import", "-", "--level", "project"}) {
        fromInput.emplace_back(szArgument);
    }
    // The three strings go in front of the tool's own arguments: `sh -c` takes the script, then
    // the tool as $0, and the rest becomes "$@". With exec the tool takes the place of the shell,
    // so the exit status checked below is its own.
    fromInput.insert(fromInput.begin(), {"-c", "exec \"$0\" \"$@\" < " + file.string(), kszQeldef});
    const Outcome piped = qel::test::run("/bin/sh", fromInput);
    EXPECT_EQ(piped.iStatus, 0) << sOutcome(piped);
    EXPECT_EQ(piped.sOut, "created the project document of tasks (" +
                              projectDocument("tasks").string() + ") from the standard input\n");
    // merge is now in both the user and the project document, and the higher level is the one
    // reported.
    EXPECT_EQ(qeldef({"get", "tasks", "merge"}).sOut, "project\tmerge\tZusammenführen\t\n");
    fromInput.front() = "-c";
    // Only the script is exchanged; the tool and its arguments after it stay the same. The input
    // is now well-formed XML whose root element is no definition.
    fromInput[1] = "echo '<x/>' | exec \"$0\" \"$@\"";
    const Outcome bad = qel::test::run("/bin/sh", fromInput);
    EXPECT_EQ(bad.iStatus, 1);
    // Input from the pipe has no file name, so "<stdin>" takes its place, followed by the line and
    // column of the root element.
    EXPECT_EQ(bad.sErr, "error: cannot import <stdin>:1:1: unknown root element \"x\"\n");
}

TEST_F(QeldefTest, WritingAtTheSystemLevelIsSaidPlainlyAfterItSucceeded) {
    struct Case {
        Arguments arguments;
        std::string sWarning;
    };
    // Said plainly, once, after the write succeeded: no warning before a success.
    const std::string sNote =
        "note: the system level was written, as --level asks: it holds what the "
        "installation brings, which an update may replace; --level user or project keep edits "
        "apart from it\n";
    // The cases are a sequence on the same folders and must stay in this order: grey is added,
    // renamed to gray, removed as gray, and added again. Both spellings of the level, "sys" and
    // "system", are used.
    const Case cases[] = {
        {{"set", "colours", "grey", "--name", "Grey", "--level", "sys"}, sNote},
        {{"create", "fruit", "--level", "sys"}, sNote},
        {{"rename", "colours", "grey", "gray", "--level", "system"}, sNote},
        {{"remove", "colours", "gray", "--level", "sys"}, sNote},
        {{"set", "colours", "grey", "--name", "Grey", "--level", "sys"}, sNote},
    };
    for (const Case& c : cases) {
        const Outcome outcome = qeldef(c.arguments);
        EXPECT_EQ(outcome.iStatus, 0) << c.arguments[0] << "\n" << sOutcome(outcome);
        // The whole error output is compared, so a repeated note or a further warning would fail,
        // not just a missing one.
        EXPECT_EQ(outcome.sErr, c.sWarning) << c.arguments[0];
    }
    // This is the state the last case leaves behind: grey is there again, so the writes did reach
    // the system document and were not merely announced.
    EXPECT_EQ(qeldef({"get", "colours", "grey"}).sOut, "system\tgrey\tGrey\t\n");
    EXPECT_TRUE(fs::exists(systemDocument("fruit")));
}

// ---------------------------------------------------------------------------------------------
// Errors: the message, the exit status, and nothing touched

TEST_F(QeldefTest, ErrorsNameTheProblemAndTouchNothing) {
    struct Case {
        const char* szWhat;
        Arguments arguments;
        int iStatus;
        std::string sError;
    };
    // Status 2 goes with a command line that is not accepted as it stands, status 1 with a request
    // that was understood and then refused. Several cases sit right at a border: the over-long id
    // has one byte more than kiIdSizeMax, moving warm below red would put it under its own child,
    // and green is missing from the project while two other levels hold it, which the message must
    // say.
    const Case cases[] = {
        {"unknown definition",
         {"get", "nosuch", "x"},
         1,
         "error: unknown definition nosuch: no level folder has nosuch.xml"},
        {"unknown definition to edit",
         {"set", "nosuch", "x", "--level", "user"},
         1,
         "error: unknown definition nosuch"},
        {"missing parent",
         {"set", "colours", "x", "--parent", "nosuch", "--level", "user"},
         1,
         "error: the user document of colours has no item nosuch to put x under; set the parent "
         "at this level first"},
        {"parent at another level",
         {"set", "colours", "x", "--parent", "blue", "--level", "user"},
         1,
         "has no item blue to put x under (blue is at the system level)"},
        {"item moved below itself",
         {"set", "colours", "warm", "--parent", "red", "--level", "user"},
         1,
         "error: cannot move warm below red in the user document of colours: red is below it"},
        {"item moved below the item itself",
         {"set", "colours", "warm", "--parent", "warm", "--level", "user"},
         1,
         "error: cannot move warm below warm in the user document of colours: warm is the item "
         "itself"},
        {"move of an item the level lacks",
         {"move", "colours", "orange", "--parent", "warm", "--level", "user"},
         1,
         "error: the user document of colours has no item orange (orange is at the system level)"},
        {"move without a parent",
         {"move", "colours", "red", "--level", "user"},
         2,
         "error: --parent is required"},
        {"rename onto an id the level holds",
         {"rename", "colours", "red", "green", "--level", "user"},
         1,
         "error: the user document of colours has an item green already"},
        {"rename of an item the level lacks",
         {"rename", "colours", "orange", "amber", "--level", "user"},
         1,
         "error: the user document of colours has no item orange"},
        {"rename to the definition's id",
         {"rename", "colours", "red", "colours", "--level", "user"},
         1,
         "error: an item cannot have the id colours"},
        {"an option after --",
         {"set", "colours", "--", "-x", "--name", "X", "--level", "user"},
         2,
         "error: '--name' stands after '--', which ends the options, so it was taken as an id; "
         "put the options before '--'"},
        {"more ids than the command takes",
         {"set", "--level", "user", "colours", "--", "-x", "y"},
         2,
         "error: too many arguments for ITEM: it takes 1, 2 were given"},
        {"item named like the definition",
         {"set", "colours", "colours", "--level", "user"},
         1,
         "error: an item cannot have the id colours"},
        {"remove unknown item",
         {"remove", "colours", "nosuch", "--level", "user"},
         1,
         "error: the user document of colours has no item nosuch\n"},
        {"remove at the wrong level",
         {"remove", "colours", "green", "--level", "project"},
         1,
         "error: the project document of colours has no item green (green is at the system and "
         "user levels)\n"},
        {"show a missing level",
         {"show", "shortcuts", "--level", "project"},
         1,
         "error: the project document of shortcuts does not exist"},
        {"create an existing level",
         {"create", "colours", "--level", "user"},
         1,
         "error: the user document of colours already exists"},
        {"illegal definition id", {"show", "a/b"}, 2, "'a/b' is not a legal definition id"},
        {"dot dot", {"set", "..", "x", "--level", "user"}, 2, "'..' is not a legal definition id"},
        {"over-long definition id",
         {"show", std::string(qel::definition::Admin::kiIdSizeMax + 1, 'l')},
         2,
         "the definition id is too long (at most " +
             std::to_string(qel::definition::Admin::kiIdSizeMax) + " bytes)"},
        {"empty item id",
         {"set", "colours", "", "--level", "user"},
         2,
         "an item id must not be empty"},
        {"no command", {}, 2, "error: a command is required\nUsage: qeldef [OPTIONS] [SUBCOMMAND]"},
        {"level missing",
         {"set", "colours", "x"},
         2,
         "error: --level is required (user, project or system), or set QEL_LEVEL to user or "
         "project\nUsage: qeldef set [OPTIONS] DEF ITEM"},
        {"level misspelt",
         {"remove", "colours", "red", "--level", "sytem"},
         2,
         "--level: sytem not in {system,sys,user,project}"},
        {"unknown option", {"get", "colours", "red", "--colour"}, 2, "--colour"},
        {"import a non-document",
         {"import", "/dev/null", "--level", "user"},
         1,
         "error: cannot import /dev/null: not a regular file (a directory, a FIFO or a device)\n"},
        {"import a missing file",
         {"import", "/nonexistent.xml", "--level", "user"},
         1,
         "error: cannot read /nonexistent.xml: No such file or directory"},
    };
    for (const Case& c : cases) {
        // Each command is one that could write, or reads with a bad argument; comparing the files
        // per case shows that the refusal came before anything was changed.
        const auto before = files();
        const Outcome outcome = qeldef(c.arguments);
        EXPECT_EQ(outcome.iStatus, c.iStatus) << c.szWhat << "\n" << sOutcome(outcome);
        // A substring is looked for because the expected texts are of different extent: some start
        // at "error:", others are a part from the middle, and usage errors go on with the usage
        // text.
        EXPECT_NE(outcome.sErr.find(c.sError), std::string::npos) << c.szWhat << "\n"
                                                                  << outcome.sErr;
        EXPECT_EQ(outcome.sOut, "") << c.szWhat;
        EXPECT_EQ(files(), before) << c.szWhat;
    }
}

TEST_F(QeldefTest, AnUnreadableLevelBlocksOnlyWhatDependsOnIt) {
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the tool reads it. Opening it this way also discards the good document that was
    // there.
    std::ofstream(userDocument("colours")) << "<definition id='colours'";
    const std::string sUnreadable =
        "cannot read the user document of colours: " + userDocument("colours").string() +
        ":1:25: truncated document: element \"definition\" opened at line 1 is not closed";
    const std::string sFromOthers =
        "error: " + sUnreadable + "; what was printed comes from the other levels alone\n";
    const std::string sOneLevel =
        "note: " + sUnreadable + "; left out, as only the project level is read or written\n";
    struct Case {
        Arguments arguments;
        int iStatus;
        std::string sOut;
        std::string sErr;
    };
    // The cases follow one rule: the broken user level matters only if it could change the answer.
    // red is held by the project, which stands above the user level, so the answer is certain,
    // with a note and status 0. orange comes from the system, below the user level, so it is
    // printed but with an error and status 1. What would need the user document itself prints
    // nothing.
    const Case cases[] = {
        // About the project level alone: answered, the user level named in a note.
        {{"show", "colours", "--level", "project"},
         0,
         "colours  Farben — Farben für Beschriftungen und Diagramme\n"
         "├── brand  Hausfarben — Farben des Projekts\n"
         "│   └── indigo  藍色 — Kopfzeilen\n"
         "└── warm  Warme Farben\n"
         "    └── red  Signalrot — Fehler im Projekt\n",
         sOneLevel},
        // red comes from the project level, which the user document cannot override.
        {{"get", "colours", "red"},
         0,
         "project\tred\tSignalrot\tFehler im Projekt\n",
         "note: " + sUnreadable +
             "; left out, as every item asked for comes from a higher level, which it cannot "
             "override\n"},
        // orange comes from the system level: the user document might override it.
        {{"get", "colours", "orange"}, 1, "system\torange\tOrange\tWarnings\n", sFromOthers},
        {{"levels", "colours"}, 1, "", "error: " + sUnreadable + "\n"},
        // About the user level itself: refused with its reason.
        {{"show", "colours", "--level", "user"}, 1, "", "error: " + sUnreadable + "\n"},
        {{"set", "colours", "x", "--level", "user"}, 1, "", "error: " + sUnreadable + "\n"},
        // A merged document without the user level would look whole: none is written.
        {{"export", "colours"},
         1,
         "",
         "error: " + sUnreadable +
             "; no merged document is written without it, but each readable level's is, with "
             "--level\n"},
    };
    // One snapshot is enough for all cases, because none of them may write.
    const auto before = files();
    for (const Case& c : cases) {
        const Outcome outcome = qeldef(c.arguments);
        EXPECT_EQ(outcome.iStatus, c.iStatus) << sOutcome(outcome);
        // The output of `levels` has paths and times in it, so it is not compared here; the one
        // line that matters is looked for further down.
        if (c.arguments[0] != "levels") {
            EXPECT_EQ(outcome.sOut, c.sOut) << c.arguments[0];
        }
        EXPECT_EQ(outcome.sErr, c.sErr) << c.arguments[0];
    }
    EXPECT_EQ(files(), before);
    // The merged tree comes from the other levels, and says so.
    const Outcome shown = qeldef({"show", "colours"});
    // The status is 1 although a tree is printed: a script must be able to tell an incomplete view
    // from a whole one.
    EXPECT_EQ(shown.iStatus, 1);
    EXPECT_NE(shown.sOut.find("blue  Blue"), std::string::npos) << shown.sOut;
    EXPECT_EQ(shown.sErr, sFromOthers);
    // `levels` still describes the other levels.
    EXPECT_NE(qeldef({"levels", "colours"}).sOut.find("user     unreadable  "), std::string::npos);
    // A good level is written and exported while the user level is broken.
    const Outcome set = qeldef({"set", "colours", "x", "--name", "X", "--level", "project"});
    EXPECT_EQ(set.iStatus, 0) << sOutcome(set);
    EXPECT_EQ(set.sErr, sOneLevel);
    const Outcome exported = qeldef({"export", "colours", "--level", "project"});
    EXPECT_EQ(exported.iStatus, 0) << sOutcome(exported);
    EXPECT_NE(exported.sOut.find("<item id=\"x\" name=\"X\" description=\"\"/>"), std::string::npos)
        << exported.sOut;
    // Importing a good document over the unreadable one repairs the level.
    const fs::path good = fs::path(kszExamples) / "user" / "Definitions" / "colours.xml";
    const Outcome repaired = qeldef({"import", good.string(), "--level", "user", "--replace"});
    EXPECT_EQ(repaired.iStatus, 0) << sOutcome(repaired);
    // teal is held by the user document alone, so finding it again shows that the level can be
    // read and takes part in the merge.
    EXPECT_EQ(qeldef({"get", "colours", "teal"}).sOut, "user\tteal\tTürkis\tHinweise\n");
}

TEST_F(QeldefTest, ImportedDocumentWithAnIllegalIdIsRefused) {
    // Writing the document works, so the library stores such an id and the refusal comes from the
    // import. An id names the file in the level's folder, and with a slash it would name one in a
    // subfolder.
    Node tree(Item("a/b", "", ""));
    // The name of the file is harmless, which shows that the id inside the document is what
    // counts.
    const fs::path file = m_root / "illegal.xml";
    ASSERT_TRUE(qel::definition::XmlDocument(tree).boWrite(file.string()));
    const Outcome outcome = qeldef({"import", file.string(), "--level", "user"});
    EXPECT_EQ(outcome.iStatus, 1);
    EXPECT_EQ(outcome.sErr, "error: " + file.string() + " holds the illegal definition id 'a/b'\n");
}

TEST_F(QeldefTest, AFolderThatCannotBeCreatedIsNamed) {
    // The directory is replaced by a regular file of the same name, so creating Definitions below
    // it must fail for every user, root included.
    fs::remove_all(project());
    std::ofstream(project()) << "a file where the project directory should be";
    const Outcome outcome = qeldef({"set", "colours", "x", "--level", "project"});
    EXPECT_EQ(outcome.iStatus, 1);
    // rfind with position 0 can match only at the very start, so this asks whether the message
    // begins with the text. The cause after the colon is left open.
    EXPECT_EQ(outcome.sErr.rfind("error: cannot create the project folder " +
                                     (project() / "Definitions").string() + ": ",
                                 0),
              0u)
        << outcome.sErr;
}

TEST_F(QeldefTest, ASaveThatFailsIsReportedAndLeavesTheDocument) {
    struct Case {
        Arguments arguments;
        std::string sError;
    };
    // The system's cause follows: the file size limit below stands for a full disk.
    const std::string sTooLarge = ": " + std::error_code(EFBIG, std::system_category()).message();
    // The three cases cover changing an item, removing one, and creating a document that did not
    // exist, so a failed save must leave an old document whole and must leave no new one.
    const Case cases[] = {
        {{"set", "colours", "x", "--level", "user"},
         "error: could not save the user document of colours (" + userDocument("colours").string() +
             ")" + sTooLarge + "\n"},
        {{"remove", "units", "micrometre", "--level", "project"},
         "error: could not save the project document of units (" +
             projectDocument("units").string() + ")" + sTooLarge + "\n"},
        {{"create", "fruit", "--level", "project"},
         "error: could not save the project document of fruit (" +
             projectDocument("fruit").string() + ")" + sTooLarge + "\n"},
    };
    for (const Case& c : cases) {
        const auto before = files();
        // Room for the empty lock files only.
        const Outcome outcome = qeldef(c.arguments, {{}, 0});
        EXPECT_EQ(outcome.iStatus, 1) << c.arguments[0] << "\n" << sOutcome(outcome);
        // The library may add its own warning before the error.
        EXPECT_TRUE(outcome.sErr.ends_with(c.sError)) << c.arguments[0] << "\n" << outcome.sErr;
        EXPECT_EQ(outcome.sOut, "") << c.arguments[0];
        EXPECT_EQ(files(), before) << c.arguments[0];
    }
}

// A level folder on a read-only file system: the lock says so, with the system's words, for a
// document that is there (its lock file cannot be made) and for one that locking would create.
// The folder is mounted read-only in a mount namespace of the tool's own (a user namespace
// makes that possible without privileges), so nothing else on the machine sees it.
TEST_F(QeldefTest, ALevelOnAReadOnlyFileSystemIsNamedAsSuch) {
    const std::string sFolder = (project() / "Definitions").string();
    // Runs `command` with the project folder read-only; "true" tests that it is.
    const std::string sScript =
        "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\" && "
        "! touch \"$0/probe\" 2>/dev/null && exec \"$@\"";
    // The arguments after the script become $0, the folder, and "$@", the command to run.
    // --map-root-user makes the caller root inside the new namespace, which mounting requires.
    const auto readOnlyRun = [&sFolder, &sScript](const Arguments& command) {
        Arguments arguments = {"--user", "--map-root-user", "--mount", "sh",
                               "-c",     sScript,           sFolder};
        arguments.insert(arguments.end(), command.begin(), command.end());
        return qel::test::run("/usr/bin/unshare", arguments);
    };
    // A trial run with a command that cannot fail: any other status than 0 comes from the
    // namespace or the mounts. Many containers forbid these, so the test is skipped there and does
    // not fail.
    if (const Outcome outcome = readOnlyRun({"true"}); outcome.iStatus != 0) {
        GTEST_SKIP() << "this machine gives no read-only mount in a namespace of its own "
                        "(unshare --user --mount and a read-only bind mount); not run: "
                     << sOutcome(outcome);
    }
    const std::string sReadOnly = "the level's folder is on a read-only file system: " +
                                  std::error_code(EROFS, std::system_category()).message() + "\n";
    // colours has a project document, whose lock file cannot be made; shortcuts has none, and
    // locking cannot create it.
    for (const std::string sDefinition : {"colours", "shortcuts"}) {
        const auto before = files();
        // The script runs its arguments as a command, so the path of the tool has to be the first
        // of them.
        Arguments command = {kszQeldef};
        const Arguments levels = levelArguments();
        command.insert(command.end(), levels.begin(), levels.end());
        command.insert(command.end(), {"set", sDefinition, "x", "--level", "project"});
        const Outcome outcome = readOnlyRun(command);
        EXPECT_EQ(outcome.iStatus, 1) << sOutcome(outcome);
        std::string sError = "error: cannot lock the project document of " + sDefinition;
        // The lock file has the document's path with ".lock" added, and the message names that
        // path, also for shortcuts, where there is no project document.
        sError += ": " + projectDocument(sDefinition).string() + ".lock: " + sReadOnly;
        // The library may add its own warning before the error.
        EXPECT_TRUE(outcome.sErr.ends_with(sError)) << outcome.sErr;
        EXPECT_EQ(files(), before);
    }
}

// A level folder that refuses new files (root's immutable folder, or one without write
// permission for anybody else): the lock names the missing permission, with the system's words.
TEST_F(QeldefTest, ALevelFolderWithoutPermissionIsNamedAsSuch) {
    // Permission bits do not stop root, so for root the folder is made immutable, which the system
    // answers with EPERM; for other users missing write permission gives EACCES. The expected
    // message has to follow the same distinction.
    const int iErrno = ::geteuid() == 0 ? EPERM : EACCES;
    const auto before = files();
    // Declared outside the block, so that the result outlives the read-only state of the folder.
    Outcome outcome;
    {
        // The folder is restricted for the lifetime of this object only. The block ends right
        // after the run, so the checks and the cleanup of the test find an ordinary folder again.
        const qel::test::ReadOnlyFolder readOnly(project() / "Definitions");
        outcome = qeldef({"set", "colours", "x", "--level", "project", "--json"});
    }
    EXPECT_EQ(outcome.iStatus, 1) << sOutcome(outcome);
    // The error object begins at the last line that starts with a brace; warnings may come before
    // it. If there is no such line break, rfind returns npos, npos + 1 wraps to 0, and the whole
    // text is parsed.
    const json error = json::parse(outcome.sErr.substr(outcome.sErr.rfind("\n{") + 1));
    // The code is what a script can rely on; the message below contains a path and the system's
    // wording and changes from machine to machine.
    EXPECT_EQ(error.at("code"), "lock-failed");
    EXPECT_EQ(
        error.at("message"),
        "cannot lock the project document of colours: " + projectDocument("colours").string() +
            ".lock: no permission to create or open the lock file in the level's folder: " +
            std::error_code(iErrno, std::system_category()).message());
    EXPECT_EQ(files(), before);
}

// ---------------------------------------------------------------------------------------------
// Two writers at one level

// Only a lock held by another writer is worth trying again; a lock file planted by someone else
// is named for what it is, and nothing is made where it points.
TEST_F(QeldefTest, ALockFileThatIsNoRegularFileIsNamedAndNotRetried) {
    // The target is never created, so the link points to nothing. Opening the lock file with a
    // plain create would follow the link and make the target.
    const fs::path planted = m_root / "planted";
    fs::create_symlink(planted, userDocument("colours").string() + ".lock");
    const auto before = files();
    const Outcome outcome =
        qeldef({"set", "colours", "grey", "--parent", "cool", "--level", "user"});
    // Status 1 and not 3, the status for a lock held by another writer, so a script that tries
    // again on 3 does not repeat this in vain.
    EXPECT_EQ(outcome.iStatus, 1) << sOutcome(outcome);
    EXPECT_EQ(outcome.sErr, "error: cannot lock the user document of colours: " +
                                userDocument("colours").string() +
                                ".lock: the lock file is not a regular file (a symbolic link, a "
                                "directory or a special file)\n");
    // This is the actual proof that the link was not followed; the message alone would not show
    // it.
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_EQ(files(), before);
}

TEST_F(QeldefTest, OfTwoRacingSetsOneWinsAndTheOtherIsToldToTryAgain) {
    // The options already set are kept and one is added at the end. Without the addition the
    // sanitizer runtime refuses to start when another library is loaded before it.
    const char* szAsanOptions = std::getenv("ASAN_OPTIONS");
    // The preloaded library comes before the sanitizer runtime in sanitizer builds.
    const std::string sAsanOptions = std::string("ASAN_OPTIONS=") +
                                     (szAsanOptions != nullptr ? szAsanOptions : "") +
                                     ":verify_asan_link_order=0";
    Arguments winnerArguments = levelArguments();
    winnerArguments.insert(winnerArguments.end(), {"set", "colours", "teal", "--parent", "cool",
                                                   "--name", "Petrol", "--level", "user"});
    // The library loaded ahead of the others makes the process stop once it has the lock, so the
    // race is played out in a fixed order and does not depend on timing.
    qel::test::ChildProcess winner(kszQeldef, winnerArguments,
                                   {{std::string("LD_PRELOAD=") + kszStopAtLock, sAsanOptions}});
    // The winner now holds the lock of the user document, in the middle of its edit.
    ASSERT_TRUE(winner.boStopWait()) << sOutcome(winner.outcomeWait());

    // Taken after the winner has stopped, so whatever it has already put on disk, such as its lock
    // file, does not count as a change by the loser.
    const auto before = files();
    // The loser edits another item, grey and not teal: the lock is on the whole document, so even
    // edits that would not collide exclude one another. The same arguments serve for the second
    // try.
    const Arguments loserArguments{"set",    "colours", "grey",    "--parent", "cool",
                                   "--name", "Grau",    "--level", "user"};
    const Outcome loser = qeldef(loserArguments);
    // Status 3 is kept apart from 1 so that a caller can tell "try again later" from a request
    // that will fail every time.
    EXPECT_EQ(loser.iStatus, 3) << sOutcome(loser);
    EXPECT_EQ(loser.sErr,
              "error: the user document of colours is being edited elsewhere; try again, or give "
              "--wait SECONDS\n");
    EXPECT_EQ(loser.sOut, "");
    // The comparison comes before the winner goes on, so a difference could only have been made by
    // the loser.
    EXPECT_EQ(files(), before);

    // The process must be released before its outcome is waited for; a stopped process would never
    // end, and the test would hang.
    winner.vContinue();
    const Outcome won = winner.outcomeWait();
    EXPECT_EQ(won.iStatus, 0) << sOutcome(won);
    EXPECT_EQ(won.sErr, "");
    // teal keeps its description "Hinweise", since the winner gave only a name, and green shows
    // that the rest of the document survived the save.
    EXPECT_EQ(qeldef({"get", "colours", "teal", "green"}).sOut,
              "user\tteal\tPetrol\tHinweise\nuser\tgreen\tGrün\tErfolg\n");

    // Trying again works, and both edits are kept.
    const Outcome retried = qeldef(loserArguments);
    // The second try reads the document as the winner left it. Had the loser saved a tree read
    // earlier, teal would be "Türkis" again in the lines below.
    EXPECT_EQ(retried.iStatus, 0) << sOutcome(retried);
    EXPECT_EQ(qeldef({"get", "colours", "teal", "grey", "green"}).sOut,
              "user\tteal\tPetrol\tHinweise\nuser\tgrey\tGrau\t\nuser\tgreen\tGrün\tErfolg\n");
}

// ---------------------------------------------------------------------------------------------
// Help

TEST_F(QeldefTest, HelpShowsUsageAndExamples) {
    // Help needs no level folders, so the tool is run directly, without the options that qeldef()
    // works with.
    const Outcome main = qel::test::run(kszQeldef, {"--help"});
    EXPECT_EQ(main.iStatus, 0);
    EXPECT_NE(main.sOut.find("Usage: qeldef [OPTIONS] [SUBCOMMAND]"), std::string::npos);
    EXPECT_NE(main.sOut.find("Exit status: 0 success"), std::string::npos);
    // The list is written out by hand, so a command is covered by the checks below only once its
    // name is added here.
    for (const char* szCommand :
         {"folders", "get", "show", "levels", "create", "import", "set", "remove"}) {
        const Outcome outcome = qel::test::run(kszQeldef, {szCommand, "--help"});
        EXPECT_EQ(outcome.iStatus, 0) << szCommand;
        EXPECT_NE(outcome.sOut.find(std::string("Usage: qeldef ") + szCommand), std::string::npos)
            << outcome.sOut;
        // An example is a line indented by two spaces that starts with the tool's name. The usage
        // line cannot be mistaken for one, because there the name follows "Usage: ".
        EXPECT_NE(outcome.sOut.find(std::string("\n  qeldef ")), std::string::npos)
            << szCommand << " has no example\n"
            << outcome.sOut;
        // Help that was asked for belongs on the standard output alone, so that it can be piped
        // into a pager.
        EXPECT_EQ(outcome.sErr, "") << szCommand;
    }
}

}  // namespace
