// qeldef output that scripts and terminals can rely on: escaped text fields, NUL-separated
// fields, single fields, JSON for every command and error, and no control sequence reaching a
// terminal.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "tests/Tools/QeldefFixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qel::definition::Item;
using qel::definition::Node;
using qel::test::Arguments;
using qel::test::Outcome;
using qel::test::QeldefTest;
using qel::test::sOutcome;

// Names that break lines, and ones that would retitle or rewrite a terminal.
const std::string ksBreaking = "Tab\there\\and\r\nnext";
const std::string ksHostile =
    "\x1b]0;pwned\x07\x1b[2J\xc2\x9b"
    "31m\xe2\x80\xae"
    "txt.exe";

class QeldefOutputTest : public QeldefTest {
protected:
    QeldefOutputTest() {
        Node tree(Item("odd", "Odd", ""));
        tree.nodeAdd(Item("breaking", ksBreaking, "plain"));
        tree.nodeAdd(Item("hostile", ksHostile, ""));
        EXPECT_TRUE(qel::definition::XmlDocument(tree).boWrite(userDocument("odd").string()));
    }
};

TEST_F(QeldefOutputTest, TextFieldsAreEscapedSoThatARecordIsOneLine) {
    const Outcome outcome = qeldef({"get", "odd", "breaking"});
    EXPECT_EQ(outcome.iStatus, 0) << sOutcome(outcome);
    EXPECT_EQ(outcome.sOut, "user\tbreaking\tTab\\there\\\\and\\r\\nnext\tplain\n");
    EXPECT_EQ(qeldef({"get", "odd", "breaking", "--field", "name"}).sOut,
              "Tab\\there\\\\and\\r\\nnext\n");
    EXPECT_EQ(qeldef({"get", "odd", "breaking", "--field", "level"}).sOut, "user\n");
    EXPECT_EQ(qeldef({"get", "odd", "breaking", "hostile", "--field", "description"}).sOut,
              "plain\n\n");
    EXPECT_NE(qeldef({"show", "odd"}).sOut.find("breaking  Tab\\there\\\\and\\r\\nnext — plain"),
              std::string::npos);
}

TEST_F(QeldefOutputTest, NulSeparatedAndJsonOutputIsExact) {
    const Outcome nul = qeldef({"get", "-z", "odd", "breaking"});
    EXPECT_EQ(nul.iStatus, 0) << sOutcome(nul);
    EXPECT_EQ(nul.sOut,
              std::string("user\0breaking\0", 14) + ksBreaking + std::string("\0plain\0", 7));
    EXPECT_EQ(qeldef({"get", "-z", "--field", "name", "odd", "hostile", "breaking"}).sOut,
              ksHostile + '\0' + ksBreaking + '\0');
    const json items = json::parse(qeldef({"get", "odd", "hostile", "--json"}).sOut).at("items");
    EXPECT_EQ(items.at(0).at("name"), ksHostile);
    // Asking for both is a usage error.
    EXPECT_EQ(qeldef({"get", "-z", "--json", "odd", "hostile"}).iStatus, 2);
    EXPECT_EQ(qeldef({"get", "--field", "name", "--json", "odd", "hostile"}).iStatus, 2);
}

// On a terminal nothing from a document can drive it: every control character shows escaped,
// in every command that prints text from documents. JSON on a terminal stays exact.
TEST_F(QeldefOutputTest, ATerminalSeesControlCharactersEscaped) {
    const std::string sShown = "\\x1B]0;pwned\\x07\\x1B[2J\\u{009B}31m\\u{202E}txt.exe";
    for (const Arguments& command :
         {Arguments{"get", "odd", "hostile"}, Arguments{"show", "odd", "--color", "never"}}) {
        Arguments arguments = levelArguments();
        arguments.insert(arguments.end(), command.begin(), command.end());
        const Outcome outcome = qel::test::runInTerminal(qel::test::kszQeldef, arguments);
        EXPECT_EQ(outcome.iStatus, 0) << outcome.sOut;
        EXPECT_NE(outcome.sOut.find(sShown), std::string::npos) << outcome.sOut;
        EXPECT_EQ(outcome.sOut.find('\x1b'), std::string::npos) << outcome.sOut;
        EXPECT_EQ(outcome.sOut.find('\x07'), std::string::npos) << outcome.sOut;
    }
    // Error messages that carry ids from documents are escaped too.
    Arguments arguments = levelArguments();
    arguments.insert(arguments.end(), {"get", "odd", "\x1b[31mred"});
    const Outcome error = qel::test::runInTerminal(qel::test::kszQeldef, arguments);
    EXPECT_EQ(error.iStatus, 1);
    EXPECT_NE(error.sOut.find("error: odd has no item \\x1B[31mred"), std::string::npos)
        << error.sOut;

    arguments = levelArguments();
    arguments.insert(arguments.end(), {"get", "odd", "hostile", "--json"});
    const Outcome asJson = qel::test::runInTerminal(qel::test::kszQeldef, arguments);
    EXPECT_NE(asJson.sOut.find("\\u001b]0;pwned"), std::string::npos) << asJson.sOut;
}

// Every command speaks JSON when asked: results of writes, and errors as one object with a
// stable code on standard error, the exit status as without --json.
TEST_F(QeldefTest, EveryCommandAndErrorSpeaksJson) {
    const Outcome set =
        qeldef({"set", "colours", "grey", "--parent", "cool", "--level", "user", "--json"});
    EXPECT_EQ(set.iStatus, 0) << sOutcome(set);
    EXPECT_EQ(json::parse(set.sOut), json({{"action", "set"},
                                           {"definition", "colours"},
                                           {"level", "user"},
                                           {"document", userDocument("colours").string()},
                                           {"item", "grey"}}));
    const Outcome removed = qeldef({"--json", "remove", "colours", "warm", "--level", "project"});
    EXPECT_EQ(removed.iStatus, 0) << sOutcome(removed);
    EXPECT_EQ(json::parse(removed.sOut).at("removedBelow"), 1);
    const Outcome created = qeldef({"create", "fruit", "--level", "project", "--json"});
    EXPECT_EQ(json::parse(created.sOut).at("action"), "created");

    struct Case {
        Arguments arguments;
        int iStatus;
        std::string sCode;
        // `get` still prints the items it found, and the unknown ones, as its document.
        bool boOutput = false;
    };
    const Case cases[] = {
        {{"get", "nosuch", "x", "--json"}, 1, "unknown-definition", false},
        {{"get", "colours", "x", "--json"}, 1, "unknown-item", true},
        {{"set", "colours", "x", "--parent", "nosuch", "--level", "user", "--json"},
         1,
         "edit-refused",
         false},
        {{"create", "colours", "--level", "user", "--json"}, 1, "document-exists", false},
        {{"import", "/dev/null", "--level", "user", "--json"}, 1, "not-a-document", false},
        {{"show", "a/b", "--json"}, 2, "usage", false},
        {{"--json", "shwo", "colours"}, 2, "usage", false},
    };
    for (const Case& c : cases) {
        const Outcome outcome = qeldef(c.arguments);
        EXPECT_EQ(outcome.iStatus, c.iStatus) << c.arguments[0] << "\n" << sOutcome(outcome);
        EXPECT_EQ(outcome.sOut.empty(), !c.boOutput) << c.arguments[0];
        ASSERT_TRUE(json::accept(outcome.sErr)) << outcome.sErr;
        const json error = json::parse(outcome.sErr);
        EXPECT_EQ(error.at("code"), c.sCode) << outcome.sErr;
        EXPECT_FALSE(error.at("message").get<std::string>().empty());
    }
}

}  // namespace
