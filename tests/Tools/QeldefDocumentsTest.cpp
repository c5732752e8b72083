// qeldef finding definitions and saying why a document is refused: `list`, `check`, and the
// reason and place of a bad document wherever the tool reads one.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/Tools/QeldefFixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qel::test::Outcome;
using qel::test::QeldefTest;
using qel::test::sOutcome;

// Runs qeldef as a separate process and compares exit status, standard output and standard error
// with expected text. One table of bad documents pairs file content with the fault it must
// produce; it feeds both `check`, which gets files by path, and the commands that find a document
// through its level. Expected messages are built as path plus fault, so a change of wording or
// position in the tool has to be matched here. The other tests cover documents with several
// faults, the limit on listed faults, and which file names `list` accepts. They write into the
// fixture's per-test copy of the example suite, so files planted by one test do not reach another.
constexpr const char* kszDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// ASCII `sText` in UTF-16 after its byte order mark, little-endian (what Windows PowerShell 5.1's
// ">" writes) or big-endian.
std::string sUtf16Of(std::string_view sText, bool boLittleEndian) {
    // The mark is FF FE or FE FF, neither with a zero byte, so a plain literal can hold it.
    std::string sBytes = boLittleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : sText) {
        // The braces build a two-character string, zero byte included: "<" becomes 3C 00
        // little-endian and 00 3C big-endian. A constant zero for the high byte is right only for
        // ASCII input.
        sBytes += boLittleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return sBytes;
}

// A bad document, and the place and reason that refuse it: "LINE:COLUMN: REASON", or ": REASON"
// for a file that is not read at all.
struct BadDocument {
    const char* szName;
    std::string sContent;
    // Appended directly to the file's path, hence the leading colon. Columns count from 1.
    std::string sFault;
};

const std::vector<BadDocument>& badDocuments() {
    static const std::vector<BadDocument> documents = {
        {"truncated", std::string(kszDeclaration) + "<definition id=\"d\">\n  <item id=\"a\"",
         ":3:15: truncated document: element \"item\" opened at line 3 is not closed"},
        {"unknown element",
         std::string(kszDeclaration) +
             "<definition id=\"d\">\n  <thing id=\"a\"/>\n</definition>\n",
         ":3:3: unknown element \"thing\""},
        {"unknown attribute",
         std::string(kszDeclaration) +
             "<definition id=\"d\">\n  <item id=\"a\" colour=\"red\"/>\n</definition>\n",
         ":3:16: unknown attribute \"colour\""},
        {"duplicate siblings",
         std::string(kszDeclaration) +
             "<definition id=\"d\">\n  <item id=\"a\"/>\n  <item id=\"a\"/>\n</definition>\n",
         ":4:3: two siblings with the same id \"a\""},
        {"doctype", std::string(kszDeclaration) + "<!DOCTYPE definition>\n<definition id=\"d\"/>\n",
         ":2:1: a document type declaration (DOCTYPE)"},
        {"bad base64",
         std::string(kszDeclaration) +
             "<definition id=\"d\">\n  <item id=\"a\" name_b64=\"bnVsAA=\"/>\n</definition>\n",
         ":3:26: bad base64 in \"name_b64\""},
        {"newer format", std::string(kszDeclaration) + "<definition id=\"d\" format=\"2\"/>\n",
         ":2:28: written in format 2; this program reads format 1"},
        {"utf-16le", sUtf16Of(std::string(kszDeclaration) + "<definition id=\"d\"/>\n", true),
         ": UTF-16 document: save it as UTF-8"},
        {"utf-16be", sUtf16Of(std::string(kszDeclaration) + "<definition id=\"d\"/>\n", false),
         ": UTF-16 document: save it as UTF-8"},
    };
    return documents;
}

constexpr const char* kszNotRegular = ": not a regular file (a directory, a FIFO or a device)";

TEST_F(QeldefTest, ListNamesTheDefinitionsWithTheirLevels) {
    // Run before other files are planted, so this shows the example suite alone: tabs between id
    // and levels, and levels in the order system, user, project.
    const Outcome text = qeldef({"list"});
    EXPECT_EQ(text.iStatus, 0) << sOutcome(text);
    EXPECT_EQ(text.sOut,
              "colours\tsystem,user,project\nshortcuts\tsystem,user\nunits\tsystem,project\n");
    EXPECT_EQ(text.sErr, "");

    // Only regular files named like a document of a legal id count; lock files, temporary files
    // and other names do not, nor a folder or a FIFO named like a document.
    const fs::path folder = project() / "Definitions";
    fs::create_directory(folder / "folder.xml");
    // The FIFO has no writer, so a plain blocking open for reading would hang the tool; it has to
    // be passed over by its file type.
    ASSERT_EQ(::mkfifo((folder / "fifo.xml").c_str(), 0600), 0);
    for (const char* szName : {"notes.txt", "colours.xml.lock", "colours.xml.commit", ".xml",
                               ".qel-0123456789abcdef-0123456789abcdef.tmp"}) {
        std::ofstream(folder / szName) << "x";
    }
    // The content is not XML, yet the id is expected in the list: `list` goes by name and file
    // type and does not judge the content. The leading dash also shows that such an id is legal
    // and sorts before the letters.
    std::ofstream(folder / "-dash.xml") << "not even a document";
    const json listed = json::parse(qeldef({"list", "--json"}).sOut);
    EXPECT_EQ(listed, json::parse(R"({"definitions": [
        {"id": "-dash", "levels": ["project"]},
        {"id": "colours", "levels": ["system", "user", "project"]},
        {"id": "shortcuts", "levels": ["system", "user"]},
        {"id": "units", "levels": ["system", "project"]}]})"));

    const Outcome nul = qeldef({"list", "-z"});
    using namespace std::string_view_literals;
    // The sv suffix keeps the literal's full length. Compared as a plain C string, the expected
    // text would end at the first NUL, after "-dash".
    EXPECT_EQ(
        nul.sOut,
        "-dash\0project\0colours\0system,user,project\0shortcuts\0system,user\0units\0system,project\0"sv);
}

TEST_F(QeldefTest, CheckNamesEachBadDocumentLikeACompiler) {
    std::vector<std::string> files;
    std::string sExpected;
    for (const BadDocument& bad : badDocuments()) {
        const fs::path file = m_root / (std::string(bad.szName) + ".xml");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before qeldef reads the file. Binary mode keeps the bytes, and so the columns, as
        // written.
        std::ofstream(file, std::ios::binary) << bad.sContent;
        files.push_back(file.string());
        // Built in the same order as the arguments, so the comparison also checks that faults come
        // out in the order the files were given.
        sExpected += file.string() + bad.sFault + "\n";
    }
    fs::create_directory(m_root / "folder.xml");
    ASSERT_EQ(::mkfifo((m_root / "fifo.xml").c_str(), 0600), 0);
    for (const char* szName : {"folder.xml", "fifo.xml"}) {
        files.push_back((m_root / szName).string());
        sExpected += (m_root / szName).string() + kszNotRegular + "\n";
    }
    const std::string sGood = userDocument("colours").string();

    // Run without the level folders, as `check` takes paths. The good document goes first and must
    // add no line, while the bad ones after it still make the status 1.
    qel::test::Arguments arguments{"check", sGood};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const Outcome outcome = qel::test::run(qel::test::kszQeldef, arguments);
    EXPECT_EQ(outcome.iStatus, 1) << sOutcome(outcome);
    EXPECT_EQ(outcome.sErr, sExpected);
    EXPECT_EQ(outcome.sOut, "");

    // A UTF-8 byte order mark is taken.
    const fs::path marked = m_root / "marked.xml";
    std::ofstream(marked, std::ios::binary)
        << "\xEF\xBB\xBF" << kszDeclaration << "<definition id=\"marked\"/>\n";
    const Outcome good = qel::test::run(
        qel::test::kszQeldef, {"check", sGood, systemDocument("units").string(), marked.string()});
    EXPECT_EQ(good.iStatus, 0) << sOutcome(good);
    EXPECT_EQ(good.sOut + good.sErr, "");

    // The top-level reason, line and column repeat the document's first fault, and "faults" holds
    // the full list, here of one entry. The extra pair of braces is what makes that value an array
    // holding an object instead of the object itself.
    const Outcome asJson =
        qel::test::run(qel::test::kszQeldef, {"check", "--json", sGood, files.front()});
    EXPECT_EQ(asJson.iStatus, 1);
    EXPECT_EQ(
        json::parse(asJson.sOut),
        json({{"files",
               {{{"file", sGood}, {"good", true}},
                {{"file", files.front()},
                 {"good", false},
                 {"reason", "truncated document: element \"item\" opened at line 3 is not closed"},
                 {"line", 3},
                 {"column", 15},
                 {"faults",
                  {{{"reason",
                     "truncated document: element \"item\" opened at line 3 is not closed"},
                    {"line", 3},
                    {"column", 15}}}}}}}}));
}

// A document with several faults: check names each, in the order of the text, where reading
// the definition names only the one that the read stopped at.
TEST_F(QeldefTest, CheckNamesEveryFaultOfADocument) {
    struct Faulty {
        const char* szName;
        std::string sContent;
        std::vector<std::string> faults;
        std::size_t iRead;
    };
    const std::string sOpen = std::string(kszDeclaration) + "<definition id=\"colours\">\n";
    const std::vector<Faulty> documents = {
        {"items",
         sOpen + "  <item id=\"a\" colour=\"red\" size=\"2\"/>\n  <item name=\"no id\"/>\n"
                 "  <item id=\"a\" name_b64=\"YQ=\"/>\n  <thing/>\n"
                 "  <item id=\"b\x01\"/>\n</definition>\n<definition id=\"again\"/>\n",
         {":3:16: unknown attribute \"colour\"", ":3:29: unknown attribute \"size\"",
          ":4:3: an element without an id", ":5:3: two siblings with the same id \"a\"",
          ":5:26: bad base64 in \"name_b64\"", ":6:3: unknown element \"thing\"",
          ":7:14: a character that XML does not allow", ":9:1: a second root element"},
         6},
        {"not well-formed after item faults",
         sOpen + "  <item id=\"a\" colour=\"red\"/>\n  <item id=\"a\"/>\n  <item id=\"b\">\n"
                 "  </itme>\n  <item id=\"c\" colour=\"red\"/>\n</definition>\n",
         {":3:16: unknown attribute \"colour\"", ":4:3: two siblings with the same id \"a\"",
          ":6:5: not well-formed XML: an end tag that does not match its start tag: \"</itme>\" "
          "where element \"item\" opened at line 5 is still open"},
         2},
    };
    qel::test::Arguments arguments{"check"};
    std::string sExpected;
    for (const Faulty& faulty : documents) {
        const fs::path file = m_root / (std::string(faulty.szName) + ".xml");
        std::ofstream(file, std::ios::binary) << faulty.sContent;
        arguments.push_back(file.string());
        for (const std::string& sFault : faulty.faults) {
            sExpected += file.string() + sFault + "\n";
        }
    }
    const Outcome outcome = qel::test::run(qel::test::kszQeldef, arguments);
    EXPECT_EQ(outcome.iStatus, 1) << sOutcome(outcome);
    EXPECT_EQ(outcome.sErr, sExpected);
    EXPECT_EQ(outcome.sOut, "");

    // Index 0 is "check" itself, so index 2 is the second document, the one with three faults.
    const Outcome asJson = qel::test::run(qel::test::kszQeldef, {"check", "--json", arguments[2]});
    EXPECT_EQ(asJson.iStatus, 1) << sOutcome(asJson);
    const json faults = json::parse(asJson.sOut)["files"][0]["faults"];
    ASSERT_EQ(faults.size(), 3u) << asJson.sOut;
    EXPECT_EQ(
        faults[1],
        json({{"reason", "two siblings with the same id \"a\""}, {"line", 4}, {"column", 3}}));

    // The same contents now stand in for the user level's document, so the fault is reached
    // through `show`, which must print only the one at `iRead`.
    for (const Faulty& faulty : documents) {
        fs::remove_all(userDocument("colours"));
        std::ofstream(userDocument("colours"), std::ios::binary) << faulty.sContent;
        const Outcome shown = qeldef({"show", "colours", "--level", "user"});
        EXPECT_EQ(shown.iStatus, 1) << faulty.szName;
        EXPECT_EQ(shown.sErr, "error: cannot read the user document of colours: " +
                                  userDocument("colours").string() +
                                  faulty.faults.at(faulty.iRead) + "\n")
            << faulty.szName;
    }
}

// A document with many faults: the first 100 are listed, in the order of the text, and one line
// counts the rest; JSON has the same 100 and the count. At 100 faults there is no such line.
TEST_F(QeldefTest, CheckListsAHundredFaultsAndCountsTheRest) {
    // 100 is the largest count listed in full; 250 gives 100 lines and then "150 more faults".
    for (const std::size_t iFaults : {std::size_t{100}, std::size_t{250}}) {
        std::string sContent = std::string(kszDeclaration) + "<definition id=\"many\">\n";
        std::string sExpected;
        const fs::path file = m_root / "many.xml";
        for (std::size_t i = 0; i < iFaults; ++i) {
            sContent += "  <item id=\"i" + std::to_string(i) + "\" bogus=\"1\"/>\n";
            if (i < 100) {
                const std::size_t iColumn = 16 + std::to_string(i).size();
                sExpected += file.string() + ":" + std::to_string(i + 3) + ":" +
                             std::to_string(iColumn) + ": unknown attribute \"bogus\"\n";
            }
        }
        sContent += "</definition>\n";
        if (iFaults > 100) {
            sExpected += file.string() + ": " + std::to_string(iFaults - 100) + " more faults\n";
        }
        std::ofstream(file, std::ios::binary) << sContent;
        const Outcome outcome = qel::test::run(qel::test::kszQeldef, {"check", file.string()});
        EXPECT_EQ(outcome.iStatus, 1) << sOutcome(outcome);
        EXPECT_EQ(outcome.sErr, sExpected);
        const Outcome asJson =
            qel::test::run(qel::test::kszQeldef, {"check", "--json", file.string()});
        const json checked = json::parse(asJson.sOut)["files"][0];
        EXPECT_EQ(checked["faults"].size(), 100u);
        EXPECT_EQ(checked["faults"][99]["line"], 102);
        // Zero is the default when the key is absent, so the 100-fault round passes without a
        // "more" entry, and the 250-fault round needs 150.
        EXPECT_EQ(checked.value("more", std::size_t{0}), iFaults - 100);
    }
}

// Wherever the tool reads a document it refuses, it says why and where: a level document when
// reading or writing the definition, and a document to import.
TEST_F(QeldefTest, RefusedDocumentsAreNamedWithReasonAndPlace) {
    for (const BadDocument& bad : badDocuments()) {
        fs::remove_all(userDocument("colours"));
        std::ofstream(userDocument("colours"), std::ios::binary) << bad.sContent;
        const std::string sLevel =
            "error: cannot read the user document of colours: " + userDocument("colours").string() +
            bad.sFault + "\n";
        // `set` has to read the existing document before it can change it, so it must fail with
        // the same message as `show`.
        for (const qel::test::Arguments& arguments :
             {qel::test::Arguments{"show", "colours", "--level", "user"},
              qel::test::Arguments{"set", "colours", "x", "--level", "user"}}) {
            const Outcome outcome = qeldef(arguments);
            EXPECT_EQ(outcome.iStatus, 1) << bad.szName;
            EXPECT_EQ(outcome.sErr, sLevel) << bad.szName;
        }
        // The same file is now named by its path, so only the start of the message differs; the
        // fault after the path stays the same.
        const Outcome imported =
            qeldef({"import", userDocument("colours").string(), "--level", "project", "--replace"});
        EXPECT_EQ(imported.iStatus, 1) << bad.szName;
        EXPECT_EQ(imported.sErr,
                  "error: cannot import " + userDocument("colours").string() + bad.sFault + "\n")
            << bad.szName;
    }
    // A folder where the document should be.
    fs::remove(userDocument("colours"));
    // The name must be free first: creating a directory where a regular file stands is an error.
    // The refusal then rests on the file type, and so carries no line or column.
    fs::create_directory(userDocument("colours"));
    const Outcome outcome = qeldef({"export", "colours", "--level", "user"});
    EXPECT_EQ(outcome.iStatus, 1) << sOutcome(outcome);
    EXPECT_EQ(outcome.sErr, "error: cannot read the user document of colours: " +
                                userDocument("colours").string() + kszNotRegular + "\n");
}

}  // namespace
