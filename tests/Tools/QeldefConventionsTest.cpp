// qeldef following the conventions of command-line tools: the version, suggestions for typos,
// colour choices, level names, waiting for a lock, ids that start with '-', and columns that
// stay apart.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "tests/Tools/QeldefFixture.h"

namespace {

namespace fs = std::filesystem;
using qel::definition::Item;
using qel::definition::Node;
using qel::test::Arguments;
using qel::test::Outcome;
using qel::test::QeldefTest;
using qel::test::sOutcome;

// The program is started directly, with no arguments but those shown, so the version must be
// available without any level folders being named.
TEST_F(QeldefTest, VersionIsTheProjectsVersion) {
    const Outcome outcome = qel::test::run(qel::test::kszQeldef, {"--version"});
    EXPECT_EQ(outcome.iStatus, 0);
    EXPECT_EQ(outcome.sOut, std::string("qeldef ") + QEL_VERSION + "\n");
    // Both orders are tried because --json may come before or after the option it modifies. The
    // output is parsed before it is compared, so spacing and the order of the keys do not matter.
    for (const Arguments& arguments : {Arguments{"--version", "--json"}, {"--json", "--version"}}) {
        const Outcome json = qel::test::run(qel::test::kszQeldef, arguments);
        EXPECT_EQ(json.iStatus, 0);
        EXPECT_EQ(nlohmann::json::parse(json.sOut),
                  nlohmann::json({{"name", "qeldef"}, {"version", QEL_VERSION}}));
    }
}

// A suggestion is made only when something is near enough: 'shwo' leads to 'show', while
// 'frobnicate' gets none.
TEST_F(QeldefTest, TyposAreNamedWithTheNearestCommandOrOption) {
    struct Case {
        Arguments arguments;
        std::string sError;
    };
    const Case cases[] = {
        {{"shwo", "colours"}, "error: unknown command 'shwo'; did you mean 'show'?\n"},
        {{"lsit"}, "error: unknown command 'lsit'; did you mean 'list'?\n"},
        {{"frobnicate"}, "error: unknown command 'frobnicate'\n"},
        {{"get", "colours", "red", "--colour", "never"},
         "error: unknown option '--colour'; did you mean '--color'?\n"},
        {{"set", "colours", "x", "--levle", "user"},
         "error: unknown option '--levle'; did you mean '--level'?\n"},
        // An option that the command lacks is named with the ones it has; only a word after a
        // single dash, which may be an id, also gets the hint on "--".
        {{"get", "colours", "-x"},
         "error: unknown option '-x' for 'qeldef get'; its options: --all, --field, --json, "
         "--level, --show-origin, -z (see 'qeldef get --help'); ids that start with '-' go after "
         "'--': "
         "'qeldef get [OPTIONS] -- DEF ITEM...'\n"},
        {{"list", "--show-origin"},
         "error: unknown option '--show-origin' for 'qeldef list'; its options: --json, -z (see "
         "'qeldef list --help')\n"},
        {{"folders", "--parent", "x"},
         "error: unknown option '--parent' for 'qeldef folders'; its options: --json (see "
         "'qeldef folders --help')\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = qeldef(c.arguments);
        EXPECT_EQ(outcome.iStatus, 2) << c.arguments[0];
        // More text may follow the first line, so only the start is compared. The newline that
        // ends each expected text still counts: for 'frobnicate' it proves that no suggestion was
        // added.
        EXPECT_TRUE(outcome.sErr.starts_with(c.sError)) << outcome.sErr;
        // Errors go to standard error alone, so a program reading the output through a pipe gets
        // nothing that it could take for data.
        EXPECT_EQ(outcome.sOut, "");
    }
}

// --wait takes 0 to a day; what is not a number of seconds in that range, NaN included, is
// refused before anything is read.
TEST_F(QeldefTest, AWaitOutsideADayIsRefused) {
    // A day has 24 * 60 * 60 = 86400 seconds, so 86401 is the first whole number too large. NaN
    // needs its own cases because every ordered comparison with it is false, so a test for "below
    // 0 or above 86400" would let it through.
    for (const char* szWait : {"nan", "-nan", "NaN", "inf", "-1", "86401"}) {
        const Outcome outcome =
            qeldef({"set", "colours", "x", "--level", "user", "--wait", szWait});
        EXPECT_EQ(outcome.iStatus, 2) << szWait;
        EXPECT_TRUE(outcome.sErr.starts_with(std::string("error: --wait: Value ") + szWait +
                                             " not in range 0.000000 to 86400.000000\n"))
            << outcome.sErr;
        EXPECT_EQ(outcome.sOut, "");
    }
}

// What follows "--" is read as an id even when it starts with a dash, so the options of each
// command have to stand in front of it.
TEST_F(QeldefTest, IdsThatStartWithADashWorkAfterTheMark) {
    const Outcome created = qeldef({"create", "--level", "project", "--", "-dash"});
    EXPECT_EQ(created.iStatus, 0) << sOutcome(created);
    const Outcome set =
        qeldef({"set", "--level", "project", "--name", "Minus", "--", "-dash", "-x"});
    EXPECT_EQ(set.iStatus, 0) << sOutcome(set);
    // The first word after the mark is the definition and the second the item. The fourth column
    // is empty here, but the tab before it is still printed, so the number of columns stays the
    // same.
    const Outcome got = qeldef({"get", "--", "-dash", "-x"});
    EXPECT_EQ(got.sOut, "project\t-x\tMinus\t\n") << sOutcome(got);
}

TEST_F(QeldefTest, SystemNamesTheSystemLevelAsSysDoes) {
    EXPECT_EQ(qeldef({"show", "units", "--level", "system"}).sOut,
              qeldef({"show", "units", "--level", "sys"}).sOut);
    // Two failing calls would both print nothing and so compare equal above; this rules that out.
    EXPECT_FALSE(qeldef({"show", "units", "--level", "system"}).sOut.empty());
}

// In the environment lists a bare "NO_COLOR" removes the variable, while "NO_COLOR=1" sets it.
// Removing it keeps the tests independent of the shell they run from. The fourth case shows the
// precedence: --color always wins over NO_COLOR=1.
TEST_F(QeldefTest, ColourFollowsTheOptionNoColorAndADumbTerminal) {
    struct Case {
        std::vector<std::string> environment;
        std::string sWhen;
        bool boColoured;
    };
    const Case cases[] = {
        {{"NO_COLOR", "TERM=xterm"}, "auto", true},   {{"NO_COLOR=1"}, "auto", false},
        {{"NO_COLOR", "TERM=dumb"}, "auto", false},   {{"NO_COLOR=1"}, "always", true},
        {{"NO_COLOR", "TERM=xterm"}, "never", false},
    };
    for (const Case& c : cases) {
        // The level folders are added by hand because runInTerminal starts the program with
        // exactly the arguments it is given.
        Arguments arguments = levelArguments();
        arguments.insert(arguments.end(), {"--color", c.sWhen, "show", "colours"});
        const Outcome outcome =
            qel::test::runInTerminal(qel::test::kszQeldef, arguments, {c.environment});
        EXPECT_EQ(outcome.iStatus, 0) << outcome.sOut;
        // The sequence ESC [35m switches to magenta, and the id must follow it directly. Searching
        // for "red" alone would succeed without any colour.
        EXPECT_EQ(outcome.sOut.find("\x1b[35mred") != std::string::npos, c.boColoured)
            << c.sWhen << "\n"
            << outcome.sOut;
    }
    // Not a terminal: colour only when asked for.
    EXPECT_NE(qeldef({"show", "colours", "--color=always"}).sOut.find("\x1b[35mred"),
              std::string::npos);
    // Here the output goes through a pipe, so the default must leave out every escape character
    // and not just the colour of one item.
    EXPECT_EQ(qeldef({"show", "colours"}).sOut.find('\x1b'), std::string::npos);
}

// A count of four digits tests the width of its column: two spaces must still stand between "1000
// items" and the path, and the path must end the line.
TEST_F(QeldefTest, LevelsKeepTheCountApartFromThePath) {
    Node tree(Item("big", "", ""));
    for (int i = 0; i < 1000; ++i) {
        tree.nodeAdd(Item("item" + std::to_string(i), "", ""));
    }
    // The document is written through the library, which saves a thousand runs of the program. If
    // writing fails, the rest has nothing to look at, so the test stops.
    ASSERT_TRUE(qel::definition::XmlDocument(tree).boWrite(userDocument("big").string()));
    const Outcome outcome = qeldef({"levels", "big"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    EXPECT_NE(outcome.sOut.find(" 1000 items  " + userDocument("big").string() + "\n"),
              std::string::npos)
        << outcome.sOut;
}

// A writer told to wait gets the level once the other writer is done, and both edits are kept.
TEST_F(QeldefTest, AWriterThatWaitsGetsTheLevelWhenTheOtherIsDone) {
    // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, which
    // LD_PRELOAD causes in a build that uses it; verify_asan_link_order=0 turns that check off.
    // Options already set are kept in front, and a variable that is not set counts as empty,
    // because a null pointer must not be added to a string.
    const char* szAsanOptions = std::getenv("ASAN_OPTIONS");
    const std::string sAsanOptions = std::string("ASAN_OPTIONS=") +
                                     (szAsanOptions != nullptr ? szAsanOptions : "") +
                                     ":verify_asan_link_order=0";
    Arguments holderArguments = levelArguments();
    holderArguments.insert(holderArguments.end(), {"set", "colours", "teal", "--parent", "cool",
                                                   "--name", "Petrol", "--level", "user"});
    qel::test::ChildProcess holder(
        qel::test::kszQeldef, holderArguments,
        {{std::string("LD_PRELOAD=") + qel::test::kszStopAtLock, sAsanOptions}});
    // The second writer must not start until the first has stopped at the lock, or it might find
    // the level free. If the program ended instead of stopping, its whole outcome is printed.
    ASSERT_TRUE(holder.boStopWait()) << sOutcome(holder.outcomeWait());

    Arguments waiterArguments = levelArguments();
    waiterArguments.insert(waiterArguments.end(),
                           {"set", "colours", "grey", "--parent", "cool", "--name", "Grau",
                            "--level", "user", "--wait", "600"});
    // The waiter stops once it found the level held; only then is the holder let go.
    qel::test::ChildProcess waiter(qel::test::kszQeldef, waiterArguments,
                                   {{std::string("LD_PRELOAD=") + qel::test::kszStopAtLock,
                                     "QEL_STOP_AT_REFUSED=1", sAsanOptions}});
    // Waiting for this stop makes the order certain without any sleep: the second writer has met
    // the held level before the first may go on. The 600 seconds are only an upper limit that a
    // slow machine should not reach.
    ASSERT_TRUE(waiter.boStopWait()) << sOutcome(waiter.outcomeWait());
    // The first writer runs to its end while the second is still stopped, so its edit is written
    // before the second one tries again.
    holder.vContinue();
    EXPECT_EQ(holder.outcomeWait().iStatus, 0);
    waiter.vContinue();
    const Outcome waited = waiter.outcomeWait();
    EXPECT_EQ(waited.iStatus, 0) << sOutcome(waited);
    // Each writer added one item. Had the second one worked from a copy read before the first had
    // written, its own write would have dropped teal.
    EXPECT_EQ(qeldef({"get", "colours", "teal", "grey"}).sOut,
              "user\tteal\tPetrol\tHinweise\nuser\tgrey\tGrau\t\n");
}

// The manual page is made from the help texts: each one stands in it whole, as roff text.
TEST_F(QeldefTest, TheManualPageHoldsEveryHelpText) {
    std::ifstream stream(QEL_MAN_PAGE);
    std::ostringstream page;
    page << stream.rdbuf();
    // A page that could not be opened leaves an empty string, which fails here and not in every
    // search below.
    ASSERT_TRUE(page.str().starts_with(".TH QELDEF 1 ")) << page.str().substr(0, 200);
    // The empty entry stands for the program itself, whose help is asked for with --help alone.
    const Arguments commands[] = {{},         {"folders"},   {"list"},   {"get"},    {"show"},
                                  {"levels"}, {"check"},     {"create"}, {"import"}, {"set"},
                                  {"remove"}, {"move"},      {"rename"}, {"export"}, {"merge"},
                                  {"diff"},   {"git-setup"}, {"ui"}};
    // The loop takes each command by value because --help is appended to it.
    for (Arguments command : commands) {
        command.emplace_back("--help");
        std::string sHelp = qel::test::run(qel::test::kszQeldef, command).sOut;
        // This must stop the test: an empty text is found in any string, so the search for it in
        // the page would succeed without proving anything.
        ASSERT_FALSE(sHelp.empty());
        // In roff a backslash starts an escape, so the page holds "\e" for each one. The text
        // grows by one character per replacement: a backslash at position 1 becomes two
        // characters, and the search goes on at 3. Starting again at 1 would find the backslash
        // just written and never end.
        for (std::size_t i = sHelp.find('\\'); i != std::string::npos;
             i = sHelp.find('\\', i + 2)) {
            sHelp.replace(i, 1, "\\e");
        }
        EXPECT_NE(page.str().find(sHelp), std::string::npos) << command.front();
    }
    for (const char* szSection : {"\n.SH EXIT STATUS\n", "\n.SH ENVIRONMENT\n"}) {
        EXPECT_NE(page.str().find(szSection), std::string::npos) << szSection;
    }
    // The newlines at both ends make the entry a whole line, so ".B 4" cannot be satisfied by a
    // longer number such as ".B 40".
    for (const char* szEntry : {"\n.B 4\n", "\n.B 5\n", "\n.B QEL_USER_DIRS\n"}) {
        EXPECT_NE(page.str().find(szEntry), std::string::npos) << szEntry;
    }
}

// Completion as bash asks for it: the words typed so far, and the word being completed.
std::string sCompleted(const std::string& sTyped, const Arguments& directories) {
    // After -c and the script, bash takes the next arguments as $0 and $1, here the completion
    // file and the typed line. Splitting a line drops a blank at its end, so an empty word is
    // added for it: "qeldef show " becomes three words and COMP_CWORD is 2, the word still to be
    // typed. With no candidates, printf still prints one newline.
    const std::string sScript =
        "source \"$0\"; read -ra COMP_WORDS <<< \"$1\"; [[ $1 == *' ' ]] && COMP_WORDS+=('');"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _qeldef; printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::string sLine = qel::test::kszQeldef;
    for (const std::string& sWord : directories) {
        // The words are joined by single spaces and split again by the script, so the folder paths
        // must not contain blanks.
        sLine += " " + sWord;
    }
    return qel::test::run("/bin/bash", {"-c", sScript, QEL_COMPLETION, sLine + " " + sTyped}).sOut;
}

TEST_F(QeldefTest, BashCompletesCommandsOptionsLevelsAndDefinitionIds) {
    const Arguments directories = levelArguments();
    EXPECT_EQ(sCompleted("sh", directories), "show\n");
    // The output is compared as it comes, so the order of the candidates is part of the
    // expectation as well as their names.
    EXPECT_EQ(sCompleted("l", directories), "list\nlevels\nlock\n");
    EXPECT_EQ(sCompleted("show ", directories), "colours\nshortcuts\nunits\n");
    EXPECT_EQ(sCompleted("get s", directories), "shortcuts\n");
    EXPECT_EQ(sCompleted("get colours --fi", directories), "--field\n");
    EXPECT_EQ(sCompleted("set colours x --level p", directories), "project\n");
    EXPECT_EQ(sCompleted("g", directories), "get\ngit-setup\n");
    // Item ids of the merged definition, after the definition and after --parent.
    EXPECT_EQ(sCompleted("get colours ", directories),
              "blue\nbrand\ncool\ngreen\nindigo\norange\nred\nteal\nwarm\n");
    EXPECT_EQ(sCompleted("set colours orange --parent w", directories), "warm\n");
    EXPECT_EQ(sCompleted("rename shortcuts s", directories), "save\n");
    // An unknown definition offers nothing; the single newline comes from printf in the script and
    // is not a candidate.
    EXPECT_EQ(sCompleted("get nosuch ", directories), "\n");
    // Definition ids come from the level folders on the line.
    EXPECT_EQ(sCompleted("show ", {"--system", system().string(), "--user", user().string(),
                                   "--project", (m_root / "none").string()}),
              "colours\nshortcuts\nunits\n");
    // With only the project folder left, shortcuts disappears from the list, so the ids must come
    // from the folders given on the line and not from a fixed set.
    EXPECT_EQ(sCompleted("show ", {"--system", (m_root / "none").string(), "--user",
                                   (m_root / "none").string(), "--project", project().string()}),
              "colours\nunits\n");
}

}  // namespace
