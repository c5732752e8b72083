/*
 * Runs the editor as a child process and speaks to it over HTTP as its page would. A test starts
 * the server, takes the address from the first line it prints, and sends requests through one
 * client. To edit, a test first asks for the base number of a level, then posts edits with that
 * number to be previewed or saved. What came of a save is mostly read back through separate runs
 * of the command line on the same folders, so the documents on disk are checked as well as the
 * answers. Runs of that command also play the other process in the tests of merges, locks and
 * events.
 */
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/ReadOnlyFolder.h"
#include "tests/Tools/QeldefFixture.h"
#include "tests/Tools/UiClient.h"

namespace {

using nlohmann::json;
using qel::test::Arguments;
using qel::test::Outcome;
using qel::test::UiAnswer;
using qel::test::UiClient;

// The editor served by qeldef on a fresh copy of the example suite.
class UiTest : public qel::test::QeldefTest {
protected:
    // The level options go first, then the command, then `extra`, which may hold options or the
    // definition to open, as in {"colours"}. Must be called before client(), because m_pClient is
    // set here.
    void start(const Arguments& extra = {}) {
        Arguments arguments = levelArguments();
        arguments.insert(arguments.end(), {"ui", "--no-open", "--json"});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        m_pServer = std::make_unique<qel::test::ChildProcess>(qel::test::kszQeldef, arguments);
        // With exceptions turned off, a line that is not JSON gives a discarded value. contains()
        // is false for that, so the check below fails and shows what was parsed, where an
        // exception would hide it.
        const json started = json::parse(m_pServer->sLineRead(), nullptr, false);
        ASSERT_TRUE(started.contains("url")) << started.dump();
        m_pClient = std::make_unique<UiClient>(started["url"].get<std::string>());
    }

    // A test may have closed the server itself to look at its exit status; m_pServer is then empty
    // and no second close is sent.
    void TearDown() override {
        if (m_pServer) {
            close();
        }
    }

    // Ends the server through its own route and gives back the exit status and output of the
    // process.
    Outcome close() {
        const int iStatus = client().post("/api/close", json::object()).iStatus;
        EXPECT_EQ(iStatus, 200);
        if (iStatus != 200) {
            // A server that did not accept the request would go on running, and the wait below
            // would not come to an end.
            m_pServer->vKill();
        }
        Outcome outcome = m_pServer->outcomeWait();
        // Leaves the fixture ready for another start() on the same folders, which the test of the
        // system level uses, and tells TearDown() that nothing is left to close.
        m_pServer.reset();
        return outcome;
    }

    UiClient& client() { return *m_pClient; }

    // `sQuery` is appended to a query that already has a parameter, so it is empty or begins with
    // '&', as in "&path=cool&level=user".
    json children(const std::string& sQuery) {
        const UiAnswer answer = client().get("/api/children?definition=colours" + sQuery);
        EXPECT_EQ(answer.iStatus, 200) << answer.sText;
        return answer.body;
    }

    // The result points into `answer` and lasts no longer than it does. Calls on a temporary, such
    // as pChild(children(...), "green")->at("level"), hold because the temporary lives to the end
    // of the full expression.
    static const json* pChild(const json& answer, const std::string& sId) {
        for (const json& child : answer["children"]) {
            if (child["id"] == sId) {
                return &child;
            }
        }
        // Also the result for an item that exists but lies on another page of the same place,
        // since the search covers just the children in this answer.
        return nullptr;
    }

    // The number stands for the state of the level's document at this moment. Edits sent with it
    // later are understood as changes to that state, so when a test takes it, before or after
    // another process saves, decides whether a merge is needed.
    std::uint64_t base(const std::string& sLevel, const std::string& sDefinition = "colours") {
        const UiAnswer answer =
            client().post("/api/base", {{"definition", sDefinition}, {"level", sLevel}});
        EXPECT_EQ(answer.iStatus, 200) << answer.sText;
        return answer.body.value("base", std::uint64_t{0});
    }

    // Saves edits of one or more levels in one request and returns the results keyed by level
    // name. The HTTP status is 200 even when a level is refused, locked or in conflict; the
    // outcome stands in that level's "status".
    json save(const json& levels) {
        const UiAnswer answer =
            client().post("/api/save", {{"definition", "colours"}, {"levels", levels}});
        EXPECT_EQ(answer.iStatus, 200) << answer.sText;
        return answer.body["levels"];
    }

    // The item as the merged view has it, one line of level, id, name and description parted by
    // tabs, such as "project\tred\tKarmin\tFehler\n".
    std::string sGet(const std::string& sItem) { return qeldef({"get", "colours", sItem}).sOut; }

    // Empty while no server runs: start() fills it and close() empties it.
    std::unique_ptr<qel::test::ChildProcess> m_pServer;
    std::unique_ptr<UiClient> m_pClient;
};

TEST_F(UiTest, ListsTheDefinitionsWithTheirLevelsAndTheUnreadableDocuments) {
    // The temporary stream is closed at the end of this statement, so the document is on disk
    // before the server starts. The text breaks off inside a tag on its second line, which is the
    // line the answer must name.
    std::ofstream(user() / "Definitions" / "broken.xml") << "<definition id=\"broken\">\n  <item";
    start();
    const UiAnswer answer = client().get("/api/definitions");
    ASSERT_EQ(answer.iStatus, 200) << answer.sText;
    // The levels are listed from the lowest to the highest: project overrides user, and user
    // overrides system.
    EXPECT_EQ(answer.body["definitions"][1],
              json({{"id", "colours"}, {"levels", {"system", "user", "project"}}}));
    ASSERT_EQ(answer.body["unreadable"].size(), 1U) << answer.sText;
    const json& broken = answer.body["unreadable"][0];
    EXPECT_EQ(broken["definition"], "broken");
    EXPECT_EQ(broken["level"], "user");
    EXPECT_EQ(broken["line"], 2);
    EXPECT_GT(broken["column"].get<int>(), 0);
    EXPECT_FALSE(broken["reason"].get<std::string>().empty());
}

// Each place with its level, the levels it overrides, and the higher level that holds its id
// elsewhere; one level's tree alone; the children of a place on demand, a page at a time.
TEST_F(UiTest, TreesMarkLevelsAndOverridesAndComeAPlaceAtATime) {
    // Puts green in two places: the user document has it under cool, and the project document now
    // has it under brand. The tree then shows both, and the one under cool must name the project
    // as the level that overrides it.
    ASSERT_EQ(
        qeldef({"set", "colours", "green", "--parent", "brand", "--level", "project"}).iStatus, 0);
    start();
    const json top = children("");
    // The top level holds cool, warm and brand; what lies below them is not counted.
    EXPECT_EQ(top["total"], 3);
    EXPECT_EQ(top["root"]["name"], "Farben");
    const json* pWarm = pChild(top, "warm");
    ASSERT_NE(pWarm, nullptr);
    EXPECT_EQ((*pWarm)["level"], "project");
    // The overridden levels come nearest first, so user stands before system.
    EXPECT_EQ((*pWarm)["overrides"], json({"user", "system"}));
    // Inside a child, "children" is a count and not a list, as the items below warm are fetched by
    // a request of their own.
    EXPECT_EQ((*pWarm)["children"], 2);
    EXPECT_EQ((*pWarm)["versions"]["system"]["name"], "Warm colours");
    EXPECT_EQ(top["documents"]["project"], projectDocument("colours").string());

    const json cool = children("&path=cool");
    const json* pGreen = pChild(cool, "green");
    ASSERT_NE(pGreen, nullptr) << cool.dump();
    EXPECT_EQ((*pGreen)["level"], "user");
    EXPECT_EQ((*pGreen)["overriddenBy"], "project");
    EXPECT_EQ(pChild(children("&path=brand"), "green")->at("level"), "project");

    // With a level given, the tree is that document alone. The merged cool has three children, but
    // the user document has just green and teal, so blue is missing, and green overrides nothing
    // because no other level is looked at.
    const json userCool = children("&path=cool&level=user");
    EXPECT_EQ(userCool["total"], 2);
    EXPECT_EQ(pChild(userCool, "blue"), nullptr);
    EXPECT_EQ(pChild(userCool, "green")->at("overrides"), json::array());

    // Of blue, green and teal, offset 1 skips blue and limit 1 stops after green. The total stays
    // 3, as it counts the whole place and not the page.
    const json page = children("&path=cool&offset=1&limit=1");
    EXPECT_EQ(page["total"], 3);
    ASSERT_EQ(page["children"].size(), 1U);
    EXPECT_EQ(page["children"][0]["id"], "green");

    // A well-formed name that nothing has gives 404, while a level that does not exist or a
    // definition name with path characters gives 400.
    EXPECT_EQ(client().get("/api/children?definition=colours&path=nosuch").iStatus, 404);
    EXPECT_EQ(client().get("/api/children?definition=nosuch").iStatus, 404);
    EXPECT_EQ(client().get("/api/children?definition=colours&level=moon").iStatus, 400);
    EXPECT_EQ(client().get("/api/children?definition=../etc").iStatus, 400);
}

// The query matches the description "Hinweise" of teal whatever the case of its letters. cool
// comes along as the way to teal, marked as no match, and does not add to "matches".
TEST_F(UiTest, ASearchKeepsTheAncestorsOfWhatItFinds) {
    start();
    const UiAnswer answer = client().get("/api/search?definition=colours&q=HINWEISE");
    ASSERT_EQ(answer.iStatus, 200) << answer.sText;
    EXPECT_EQ(answer.body["matches"], 1);
    ASSERT_EQ(answer.body["tree"].size(), 1U) << answer.sText;
    const json& cool = answer.body["tree"][0];
    EXPECT_EQ(cool["id"], "cool");
    EXPECT_EQ(cool["match"], false);
    ASSERT_EQ(cool["found"].size(), 1U);
    EXPECT_EQ(cool["found"][0]["id"], "teal");
    EXPECT_EQ(cool["found"][0]["match"], true);
    // Names as they are, not only ASCII.
    const json indigo = client().get("/api/search?definition=colours&q=%E8%97%8D").body;
    // The query is the percent-encoded UTF-8 of 藍, the first of the two characters of the name, so
    // part of a name is enough to find it.
    EXPECT_EQ(indigo["tree"][0]["found"][0]["name"], "藍色");
}

// The diff of staged edits as `qeldef diff` shows it, then their save in one write access: the
// fields of an item, a new item, a move with the subtree, another id, a removal.
TEST_F(UiTest, StagedEditsShowTheirDiffAndAreSavedPerLevel) {
    start();
    const std::uint64_t iProject = base("project");
    const std::uint64_t iUser = base("user");
    // A path lists the ids of the ancestors from the top down and ends with the parent, so
    // {"warm"} means directly below warm.
    const json projectEdits = json::array({
        {{"op", "set"}, {"id", "red"}, {"name", "Karmin"}, {"description", "Fehler"}},
        {{"op", "add"}, {"id", "amber"}, {"path", {"warm"}}, {"name", "Bernstein"}},
        {{"op", "move"}, {"id", "brand"}, {"path", {"warm"}}},
    });
    // The request names neither the definition nor the level; the base number alone says which
    // document the edits belong to.
    const UiAnswer preview =
        client().post("/api/preview", {{"base", iProject}, {"edits", projectEdits}});
    ASSERT_EQ(preview.iStatus, 200) << preview.sText;
    const json& items = preview.body["changes"]["items"];
    // Three edits give three changes, in the order amber, brand, red and not in the order they
    // were sent. The move of brand shows as a change of its "parent", and indigo below it is not
    // listed, although it moves along.
    ASSERT_EQ(items.size(), 3U) << preview.sText;
    EXPECT_EQ(items[0]["id"], "amber");
    EXPECT_EQ(items[0]["change"], "added");
    EXPECT_EQ(items[1]["id"], "brand");
    EXPECT_EQ(items[1]["fields"], json({"parent"}));
    EXPECT_EQ(items[2]["fields"], json({"name", "description"}));

    // Removing warm takes red below it out of the user document too, which is why neither appears
    // when that level is shown further down.
    const json userEdits = json::array({
        {{"op", "rename"}, {"id", "teal"}, {"to", "petrol"}},
        {{"op", "remove"}, {"id", "warm"}},
    });
    // Both levels go in one request, yet each brings its own base and gets its own status.
    const json saved = save({{{"level", "project"}, {"base", iProject}, {"edits", projectEdits}},
                             {{"level", "user"}, {"base", iUser}, {"edits", userEdits}}});
    EXPECT_EQ(saved["project"]["status"], "saved") << saved.dump();
    EXPECT_EQ(saved["user"]["status"], "saved") << saved.dump();
    EXPECT_EQ(sGet("red"), "project\tred\tKarmin\tFehler\n");
    // Shows the project document by itself, so nothing here is filled in from the other levels.
    // indigo must still hang below brand at its new place, and the siblings stand in the order of
    // their ids.
    EXPECT_EQ(qeldef({"show", "colours", "--level", "project"}).sOut,
              "colours  Farben — Farben für Beschriftungen und Diagramme\n"
              "└── warm  Warme Farben\n"
              "    ├── amber  Bernstein\n"
              "    ├── brand  Hausfarben — Farben des Projekts\n"
              "    │   └── indigo  藍色 — Kopfzeilen\n"
              "    └── red  Karmin — Fehler\n");
    EXPECT_EQ(qeldef({"show", "colours", "--level", "user"}).sOut,
              "colours  Farben — Farben für Beschriftungen und Diagramme\n"
              "└── cool  Kühle Farben\n"
              "    ├── green  Grün — Erfolg\n"
              "    └── petrol  Türkis — Hinweise\n");
}

// An item that the level lacks is added there at the place the page shows, with the ancestors
// it needs taken from the merged view; edits that cannot apply are refused with the reason.
TEST_F(UiTest, EditsOfInheritedItemsBringTheirPlaceAndBadEditsAreRefused) {
    start();
    const std::uint64_t iUser = base("user");
    const json saved = save({{{"level", "user"},
                              {"base", iUser},
                              {"edits",
                               {{{"op", "set"},
                                 {"id", "orange"},
                                 {"path", {"warm"}},
                                 {"name", "Orangerot"},
                                 {"description", "Warnungen"}}}}}});
    EXPECT_EQ(saved["user"]["status"], "saved") << saved.dump();
    EXPECT_EQ(sGet("orange"), "user\torange\tOrangerot\tWarnungen\n");

    // Pairs one edit with a piece of the reason it must be refused for. cool cannot go below its
    // own child green; warm is taken; indigo is in the project document but not in the user's;
    // colours is the id of the definition itself; nosuch is at no level; fly is no operation.
    const struct {
        json edit;
        std::string sReason;
    } kRefused[] = {
        {{{"op", "move"}, {"id", "cool"}, {"path", {"cool", "green"}}}, "below it"},
        {{{"op", "rename"}, {"id", "cool"}, {"to", "warm"}}, "already"},
        {{{"op", "remove"}, {"id", "indigo"}}, "no item indigo"},
        {{{"op", "add"}, {"id", "colours"}}, "names the definition"},
        {{{"op", "add"}, {"id", "x"}, {"path", {"nosuch"}}}, "no level has the item nosuch"},
        {{{"op", "fly"}, {"id", "x"}}, "unknown edit"},
    };
    for (const auto& refused : kRefused) {
        // A row is tried on its own against a newly taken base, so no refusal can come from the
        // row before it.
        const UiAnswer preview = client().post(
            "/api/preview", {{"base", base("user")}, {"edits", json::array({refused.edit})}});
        EXPECT_NE(preview.iStatus, 200) << refused.edit.dump();
        EXPECT_NE(preview.sText.find(refused.sReason), std::string::npos) << preview.sText;
    }
    // A preview reports a bad edit through the HTTP status, but a save answers 200 and marks the
    // level "refused", which is why save() can be used here.
    const json refusedSave =
        save({{{"level", "user"}, {"base", base("user")}, {"edits", {kRefused[0].edit}}}});
    EXPECT_EQ(refusedSave["user"]["status"], "refused");
    EXPECT_EQ(sGet("orange"), "user\torange\tOrangerot\tWarnungen\n");
}

// A document that another process saved since the page took its base is merged item by item:
// different items combine, the same field changed on both sides comes back to decide, and the
// decision is saved.
TEST_F(UiTest, ADocumentChangedMeanwhileIsMergedAndConflictsComeBackToDecide) {
    start();
    // Taken before the two saves below, so the page's edits start from a document that has changed
    // by the time they arrive.
    const std::uint64_t iBase = base("user");
    ASSERT_EQ(qeldef({"set", "colours", "green", "--name", "Smaragd", "--level", "user"}).iStatus,
              0);
    ASSERT_EQ(qeldef({"set", "colours", "teal", "--name", "Petrol", "--level", "user"}).iStatus, 0);
    // red was changed by the page alone and can be merged. teal got a new name on both sides,
    // Blaugrün and Petrol, so it is the single conflict; its description is the same on both
    // sides. green was changed by the other process alone.
    const json edits = json::array({
        {{"op", "set"}, {"id", "red"}, {"name", "Rubin"}, {"description", "Fehler"}},
        {{"op", "set"}, {"id", "teal"}, {"name", "Blaugrün"}, {"description", "Hinweise"}},
    });
    const json first = save({{{"level", "user"}, {"base", iBase}, {"edits", edits}}});
    ASSERT_EQ(first["user"]["status"], "conflict") << first.dump();
    ASSERT_EQ(first["user"]["conflicts"].size(), 1U);
    const json& conflict = first["user"]["conflicts"][0];
    // "ours" is the side of the page that saves, "theirs" the side of the document as it now
    // stands.
    EXPECT_EQ(conflict["item"], "teal");
    EXPECT_EQ(conflict["ours"]["name"], "Blaugrün");
    EXPECT_EQ(conflict["theirs"]["name"], "Petrol");
    // Nothing was written while undecided.
    EXPECT_EQ(sGet("red"), "project\tred\tSignalrot\tFehler im Projekt\n");
    EXPECT_EQ(qeldef({"get", "colours", "teal", "green"}).sOut,
              "user\tteal\tPetrol\tHinweise\nuser\tgreen\tSmaragd\tErfolg\n");

    // The same base and edits are sent again, now with a decision keyed by the id of the item. The
    // old base has to stay: with a newer one, the changes of the other process would no longer
    // show as changes.
    const json decided = save({{{"level", "user"},
                                {"base", iBase},
                                {"edits", edits},
                                {"decisions", {{"teal", "ours"}}}}});
    EXPECT_EQ(decided["user"]["status"], "saved") << decided.dump();
    EXPECT_EQ(decided["user"]["merged"], true);
    // All three results meet in one document: Smaragd from the other process, Blaugrün from the
    // decision and Rubin from the page's own edit.
    EXPECT_EQ(qeldef({"show", "colours", "--level", "user"}).sOut,
              "colours  Farben — Farben für Beschriftungen und Diagramme\n"
              "├── cool  Kühle Farben\n"
              "│   ├── green  Smaragd — Erfolg\n"
              "│   └── teal  Blaugrün — Hinweise\n"
              "└── warm  Warme Farben\n"
              "    └── red  Rubin — Fehler\n");

    // Deciding for the other side keeps what the other process saved.
    const std::uint64_t iNext = base("user");
    ASSERT_EQ(qeldef({"set", "colours", "red", "--name", "Scharlach", "--level", "user"}).iStatus,
              0);
    // The page removes warm with all below it, while the other process has just renamed red inside
    // it. Removing the branch would lose that rename, so it comes back as a conflict.
    const json removal = {
        {"level", "user"}, {"base", iNext}, {"edits", {{{"op", "remove"}, {"id", "warm"}}}}};
    const json undecided = save(json::array({removal}));
    ASSERT_EQ(undecided["user"]["conflicts"].size(), 1U) << undecided.dump();
    EXPECT_EQ(undecided["user"]["conflicts"][0]["theirs"]["name"], "Scharlach");
    // The key is taken from the conflict in the answer, so the decision is given for the very id
    // that the server asked about.
    json decidedTheirs = removal;
    decidedTheirs["decisions"] = {
        {undecided["user"]["conflicts"][0]["item"].get<std::string>(), "theirs"}};
    const json theirs = save(json::array({decidedTheirs}));
    // Their side whole is what the document holds already.
    EXPECT_EQ(theirs["user"]["status"], "unchanged") << theirs.dump();
    // The merged view still shows the project's red, which overrides the user's. The user level is
    // therefore shown by itself to find the name Scharlach.
    EXPECT_EQ(qeldef({"get", "colours", "red"}).sOut,
              "project\tred\tSignalrot\tFehler im Projekt\n");
    EXPECT_NE(qeldef({"show", "colours", "--level", "user"}).sOut.find("red  Scharlach"),
              std::string::npos);
}

// An item that the page and another process renamed to different ids comes back to decide with
// each side's id, and deciding for the other side keeps its id alone.
TEST_F(UiTest, AnItemRenamedOnBothSidesComesBackWithEachSidesId) {
    start();
    const std::uint64_t iBase = base("user");
    ASSERT_EQ(qeldef({"rename", "colours", "teal", "cyan", "--level", "user"}).iStatus, 0);
    const json rename = {{"level", "user"},
                         {"base", iBase},
                         {"edits", {{{"op", "rename"}, {"id", "teal"}, {"to", "petrol"}}}}};
    // Starting from teal, one side now says petrol and the other cyan. The conflict is filed under
    // teal, the id in the base, which is the one both sides started from.
    const json undecided = save(json::array({rename}));
    ASSERT_EQ(undecided["user"]["status"], "conflict") << undecided.dump();
    ASSERT_EQ(undecided["user"]["conflicts"].size(), 1U) << undecided.dump();
    const json& conflict = undecided["user"]["conflicts"][0];
    EXPECT_EQ(conflict["item"], "teal");
    EXPECT_EQ(conflict["reason"], "renamed to 'petrol' on ours side and to 'cyan' on theirs side");
    EXPECT_EQ(conflict["ours"]["id"], "petrol");
    EXPECT_EQ(conflict["theirs"]["id"], "cyan");
    json decided = rename;
    decided["decisions"] = {{"teal", "theirs"}};
    const json theirs = save(json::array({decided}));
    // Deciding for cyan leaves the document as the other process saved it, so there is nothing to
    // write.
    EXPECT_EQ(theirs["user"]["status"], "unchanged") << theirs.dump();
    EXPECT_EQ(qeldef({"show", "colours", "--level", "user"}).sOut,
              "colours  Farben — Farben für Beschriftungen und Diagramme\n"
              "├── cool  Kühle Farben\n"
              "│   ├── cyan  Türkis — Hinweise\n"
              "│   └── green  Grün — Erfolg\n"
              "└── warm  Warme Farben\n"
              "    └── red  Rot — Fehler\n");

    // A new id that the other process gave an item of its own: deciding for that side keeps
    // both of its items, the one of the old id and the new one.
    const std::uint64_t iNext = base("user");
    // The other process now makes a new item petrol under warm, the very id that the page is about
    // to give to cyan.
    ASSERT_EQ(qeldef({"set", "colours", "petrol", "--parent", "warm", "--name", "Petrol", "--level",
                      "user"})
                  .iStatus,
              0);
    // The decision travels with the first save here, without asking for the conflict before, and
    // is again keyed by the old id, cyan.
    const json taken = {{"level", "user"},
                        {"base", iNext},
                        {"edits", {{{"op", "rename"}, {"id", "cyan"}, {"to", "petrol"}}}},
                        {"decisions", {{"cyan", "theirs"}}}};
    const json kept = save(json::array({taken}));
    EXPECT_EQ(kept["user"]["status"], "unchanged") << kept.dump();
    // Four blanks before the branch place petrol below warm, the last item at the top, and the
    // open branch sign shows that a sibling, red, follows it.
    EXPECT_NE(qeldef({"show", "colours", "--level", "user"}).sOut.find("    ├── petrol  Petrol\n"),
              std::string::npos);
}

// A level that another writer holds answers "locked" at once, and a retry once it is free saves
// the edits beside the other writer's.
TEST_F(UiTest, ALockHeldElsewhereIsSaidAndARetrySaves) {
    start();
    const std::uint64_t iBase = base("user");
    // Options already in the environment are kept, and the new one is appended after a colon. An
    // AddressSanitizer build would otherwise refuse to start, because the preloaded library comes
    // before its runtime in the link order.
    const char* szAsanOptions = std::getenv("ASAN_OPTIONS");
    Arguments holderArguments = levelArguments();
    holderArguments.insert(holderArguments.end(),
                           {"set", "colours", "grey", "--parent", "cool", "--level", "user"});
    qel::test::ChildProcess holder(
        qel::test::kszQeldef, holderArguments,
        {{std::string("LD_PRELOAD=") + qel::test::kszStopAtLock,
          std::string("ASAN_OPTIONS=") + (szAsanOptions != nullptr ? szAsanOptions : "") +
              ":verify_asan_link_order=0"}});
    // The save below may be sent once the holder has stopped at the lock; sent earlier, it could
    // take the lock first and succeed.
    ASSERT_TRUE(holder.boStopWait());
    const json edit = {{"level", "user"},
                       {"base", iBase},
                       {"edits", {{{"op", "add"}, {"id", "mint"}, {"path", {"cool"}}}}}};
    const json locked = save(json::array({edit}));
    EXPECT_EQ(locked["user"]["status"], "locked") << locked.dump();
    // The holder has to finish and give up the lock before the retry. Its exit status 0 shows that
    // grey was saved.
    holder.vContinue();
    EXPECT_EQ(holder.outcomeWait().iStatus, 0);
    // The edit is unchanged and still has the old base, though the document has gained grey since.
    // The retry is therefore merged, and both grey and mint end up at the user level.
    const json retried = save(json::array({edit}));
    EXPECT_EQ(retried["user"]["status"], "saved") << retried.dump();
    EXPECT_EQ(qeldef({"get", "colours", "grey", "mint", "--field", "level"}).sOut, "user\nuser\n");
}

// A level folder that refuses the lock file (immutable for root, read-only for anybody else):
// the answer names the missing permission in the system's words, and nothing is saved.
TEST_F(UiTest, ALockThatTheFolderRefusesIsSaidWithTheSystemsCause) {
    start();
    // The base is taken here, while the folder is still writable, so that the save alone meets the
    // refusal.
    const json edit = {{"level", "user"},
                       {"base", base("user")},
                       {"edits", {{{"op", "add"}, {"id", "mint"}, {"path", {"cool"}}}}}};
    json refused;
    {
        // The block bounds the time the folder is locked down: it must be writable again for the
        // last save of this test.
        const qel::test::ReadOnlyFolder readOnly(user() / "Definitions");
        refused = save(json::array({edit}));
    }
    // Linux reports an immutable folder as EPERM and missing permission bits as EACCES, so the
    // expected text depends on who runs the test.
    const int iErrno = ::geteuid() == 0 ? EPERM : EACCES;
    EXPECT_EQ(refused["user"]["status"], "failed") << refused.dump();
    EXPECT_EQ(refused["user"]["message"],
              "cannot lock the user document of colours: no permission to create or open the "
              "lock file in the level's folder: " +
                  std::error_code(iErrno, std::system_category()).message());
    // The same base still serves, as the failed attempt left the document as it was.
    EXPECT_EQ(save(json::array({edit}))["user"]["status"], "saved");
}

// What is refused before any answer: no token or another one, a Host that is not the
// loopback address and port (DNS rebinding), a change from another origin or of another
// type, a body beyond the bound, edits when read-only or of the system level.
TEST_F(UiTest, RequestsFromElsewhereAreRefused) {
    start({"--read-only"});
    const std::string sPort = std::to_string(client().iPortGet());
    // This client adds no token by itself, so the bare requests below show what a caller without
    // one gets.
    httplib::Client& raw = client().clientGet();
    EXPECT_EQ(raw.Get("/api/definitions")->status, 403);
    EXPECT_EQ(raw.Get("/?token=0")->status, 403);
    EXPECT_EQ(raw.Get("/")->status, 403);
    EXPECT_EQ(raw.Get("/ui.js")->status, 403);
    // The token is accepted in the query as well as in a header.
    EXPECT_EQ(raw.Get("/api/definitions?token=" + client().sTokenGet())->status, 200);
    // Near misses of the right value: the name localhost in place of the address, the address
    // without a port or with another one, a dot where the colon belongs, and an empty header. A
    // check of the beginning of the text alone would let some of them through.
    for (const std::string& sHost :
         std::vector<std::string>{"evil.example:" + sPort, "localhost:" + sPort, "127.0.0.1",
                                  "127.0.0.1:1", "127.0.0.1." + sPort, std::string()}) {
        EXPECT_EQ(client().get("/api/definitions", {{"Host", sHost}}).iStatus, 403) << sHost;
    }
    // The IPv6 loopback address with the right port is the other accepted form.
    EXPECT_EQ(client().get("/api/definitions", {{"Host", "[::1]:" + sPort}}).iStatus, 200);
    const json body = {{"definition", "colours"}, {"level", "user"}};
    // "null" is what browsers send for a page without an origin of its own. localhost with the
    // right port is still another origin, because origins are compared as text and not by the
    // address behind the name.
    for (const std::string& sOrigin :
         std::vector<std::string>{"http://evil.example", "http://127.0.0.1:1", "null",
                                  "http://localhost:" + sPort, std::string()}) {
        EXPECT_EQ(client().post("/api/base", body, {{"Origin", sOrigin}}).iStatus, 403) << sOrigin;
    }
    // Here the token is right but there is no Origin header at all, which is refused for a change
    // too.
    EXPECT_EQ(
        raw.Post("/api/close", {{"X-Qel-Token", client().sTokenGet()}}, "{}", "application/json")
            ->status,
        403);
    // Browsers send text/plain across origins without asking the server first, which they do not
    // do for application/json.
    EXPECT_EQ(client().postText("/api/base", body.dump(), {}, "text/plain").iStatus, 415);
    // 2 << 20 is 2097152, so the value alone is 2 MiB long.
    EXPECT_EQ(client()
                  .postText("/api/base", "{\"definition\": \"" + std::string(2 << 20, 'a') + "\"}")
                  .iStatus,
              413);
    EXPECT_EQ(client().postText("/api/base", "[[[[").iStatus, 400);
    // The list of levels is empty, so the refusal cannot come from an edit in it; it applies to
    // the request as a whole.
    EXPECT_EQ(
        client().post("/api/save", {{"definition", "colours"}, {"levels", json::array()}}).iStatus,
        403);
}

TEST_F(UiTest, TheSystemLevelIsEditedOnlyWhenAllowed) {
    start();
    // A base of the system level can be taken without the option; it is the save that is refused.
    const json edit = {{"level", "system"},
                       {"base", base("system")},
                       {"edits", {{{"op", "set"}, {"id", "blue"}, {"name", "Azur"}}}}};
    EXPECT_EQ(save(json::array({edit}))["system"]["status"], "refused");
    // Starts a second server on the same folders, this time with the option, and takes a base from
    // it for the same edit.
    close();
    start({"--allow-system"});
    json allowed = edit;
    allowed["base"] = base("system");
    EXPECT_EQ(save(json::array({allowed}))["system"]["status"], "saved");
    EXPECT_EQ(sGet("blue"), "system\tblue\tAzur\t\n");
}

// The page and its files carry a policy that runs the page's own script only, and every text of
// a document reaches the page as JSON text, whatever it holds.
TEST_F(UiTest, ThePageRunsOnlyItsOwnScriptAndDocumentTextStaysText) {
    // Holds a tag with a handler, both kinds of quotes, an ampersand and a closing script tag,
    // each of which would matter if the text were ever placed into markup.
    const std::string sHostile = "<img src=x onerror=alert(1)>\"'&</script>";
    // The description has a control character that XML 1.0 does not allow as it stands, so it also
    // tests the way through the document and back.
    ASSERT_EQ(qeldef({"set", "colours", "hostile", "--name", sHostile, "--description", "\x01\n",
                      "--level", "project"})
                  .iStatus,
              0);
    start();
    for (const char* szFile : {"/", "/ui.js", "/ui.css"}) {
        httplib::Result page =
            client().clientGet().Get(std::string(szFile) + "?token=" + client().sTokenGet());
        // The result is empty when no response came, and reading the status through it would then
        // be invalid.
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200) << szFile;
        // The semicolon is part of the search: it shows that 'self' is the last source in the
        // directive and that no other follows.
        EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self';"),
                  std::string::npos);
        // Rules out 'unsafe-inline' and 'unsafe-eval' in all directives of the policy.
        EXPECT_EQ(page->get_header_value("Content-Security-Policy").find("unsafe"),
                  std::string::npos);
        EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    }
    const json top = children("");
    const json* pHostile = pChild(top, "hostile");
    ASSERT_NE(pHostile, nullptr);
    EXPECT_EQ((*pHostile)["name"], sHostile);
    EXPECT_EQ((*pHostile)["description"], "\x01\n");
}

// Saves by any process reach the page as events, and the page's Close ends the tool.
TEST_F(UiTest, SavesOfOtherProcessesArePushedAndCloseEndsTheTool) {
    start({"colours"});
    EXPECT_EQ(client().get("/api/definitions").body["initial"], "colours");
    ASSERT_EQ(children("")["total"], 3);
    std::string sStream;
    bool boSet = false;
    httplib::Client& raw = client().clientGet();
    const httplib::Result result =
        raw.Get("/api/events", client().headers(), [&](const char* pData, std::size_t iLength) {
            // An event may arrive split over several calls, so the pieces are gathered and the
            // whole text is searched.
            sStream.append(pData, iLength);
            // The other process saves after the stream has said it is ready, as an earlier save
            // might not be reported. The flag keeps later pieces from starting the command again,
            // since the gathered text goes on containing "ready".
            if (!boSet && sStream.find("event: ready") != std::string::npos) {
                boSet = true;
                EXPECT_EQ(qeldef({"set", "colours", "teal", "--name", "Petrol", "--level", "user"})
                              .iStatus,
                          0);
            }
            // Returning false ends the request, which would otherwise stay open waiting for more
            // events.
            return sStream.find("event: change") == std::string::npos;
        });
    EXPECT_NE(sStream.find("\"definition\":\"colours\""), std::string::npos) << sStream;
    EXPECT_NE(sStream.find("\"user\""), std::string::npos) << sStream;
    // Closed here and not in TearDown(), so that the exit status can be checked.
    const Outcome outcome = close();
    EXPECT_EQ(outcome.iStatus, 0) << qel::test::sOutcome(outcome);
}

// What the command refuses before it serves: an unknown definition, a port in use.
TEST_F(UiTest, AnUnknownDefinitionOrAPortInUseFailsAtOnce) {
    // Needs no server of its own: the command has to give up by itself, or this call would not
    // return.
    EXPECT_EQ(qeldef({"ui", "--no-open", "nosuch"}).iStatus, 1);
    start();
    const Outcome taken =
        qeldef({"ui", "--no-open", "--port", std::to_string(client().iPortGet())});
    EXPECT_EQ(taken.iStatus, 1) << qel::test::sOutcome(taken);
    EXPECT_NE(taken.sErr.find("in use"), std::string::npos) << taken.sErr;
}

// Four pages may listen for saves at once; a fifth stream is refused until one ends.
TEST_F(UiTest, EventStreamsAreBounded) {
    start();
    // Counted by four threads and read by this one, hence atomic.
    std::atomic<int> iReady = 0;
    std::vector<std::thread> listeners;
    for (int i = 0; i < 4; ++i) {
        listeners.emplace_back([this, &iReady] {
            // A client of its own for the thread, because an open stream occupies its connection
            // until the server ends.
            httplib::Client listener("127.0.0.1", client().iPortGet());
            // In seconds; long enough that a quiet stream is not dropped while the test runs.
            listener.set_read_timeout(600);
            bool boCounted = false;
            listener.Get("/api/events", client().headers(),
                         [&](const char* pData, std::size_t iLength) {
                             if (!boCounted &&
                                 std::string(pData, iLength).find("ready") != std::string::npos) {
                                 boCounted = true;
                                 ++iReady;
                             }
                             return true;
                         });
        });
    }
    // Waits until all four streams are open. Without this the request below could itself be among
    // the first four and be accepted.
    while (iReady < 4) {
        std::this_thread::yield();
    }
    EXPECT_EQ(client().get("/api/events").iStatus, 503);
    // Must come before the joins: the listeners keep reading until the server goes away, so
    // joining first would wait without end.
    close();
    for (std::thread& listener : listeners) {
        listener.join();
    }
}

}  // namespace
