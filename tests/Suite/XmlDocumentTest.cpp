/*
 * Tests that a tree of nodes survives being written as XML and read back, that the reader refuses
 * malformed or hostile documents, and that failed reads and writes leave the node or the target
 * file as it was. Most tests build a tree, turn it into text with sWrite and pass that text to
 * boRead, which compares two ways of reading. Tables of literal documents cover input the writer
 * would not produce. The file tests work in a temporary folder of their own and compare its
 * listing to find leftovers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "tests/Support/ChainDocument.h"
#include "tests/Support/FileText.h"
#include "tests/Support/ReadOnlyFolder.h"
#include "tests/Support/StreamBuffers.h"

namespace qel::definition {
namespace {

namespace fs = std::filesystem;
using test::sChainDocument;
using namespace std::string_literals;

// The document for `node`, written to a string stream; empty when writing failed.
std::string sWrite(const Node& node) {
    // XmlDocument is built on a node it may also fill, so it gets a copy here; callers can then
    // pass constant trees and temporaries.
    Node copy(node);
    std::ostringstream stream(std::ios::out | std::ios::binary);
    if (!XmlDocument(copy).boWrite(stream)) {
        // An empty result cannot be mistaken for success, since even an empty tree is written with
        // a declaration and a root element. Tests therefore check for emptiness before using the
        // text.
        return {};
    }
    return stream.str();
}

// Reads `sDocument` into `node`, which starts empty. The document is read twice: from a string
// stream, which the reader copies, and from a DocumentStream, which it parses in place; both
// reads must agree on the tree and on the fault, and the DocumentStream is empty afterwards.
bool boRead(const std::string& sDocument, Node& node) {
    // Binary mode states that the bytes, line breaks included, are to pass through unchanged.
    std::istringstream stream(sDocument, std::ios::in | std::ios::binary);
    XmlDocument copied(node);
    const bool boOk = copied.boRead(stream);
    Node inPlace;
    XmlDocument owned(inPlace);
    DocumentStream text{std::string(sDocument)};
    // The first read sets the expectation for the second, so a document that is refused must be
    // refused both ways.
    EXPECT_EQ(owned.boRead(text), boOk);
    // This must hold after a refusal too: neither read may leave part of a tree behind. It is also
    // why a caller has to pass an empty node, as inPlace starts out empty.
    EXPECT_TRUE(inPlace == node);
    EXPECT_EQ(owned.faultGet(), copied.faultGet()) << owned.faultGet().sReason;
    // Checked after refusals as well as successes: no text may remain to be read from the
    // DocumentStream, wherever parsing stopped.
    EXPECT_EQ(text.rdbuf()->in_avail(), 0);
    return boOk;
}

// A tree of `iDepth` items in a chain below the root, built without recursion.
Node nodeChain(int iDepth) {
    // The root does not count towards iDepth: nodeChain(0) is the root alone, and nodeChain(1000)
    // holds 1001 nodes with the ids root and c0 to c999.
    Node root(Item("root", "", ""));
    Node* pNode = &root;
    for (int i = 0; i < iDepth; ++i) {
        // nodeAdd returns the child as stored in the tree, so following that reference moves the
        // insertion point one level down.
        pNode = &pNode->nodeAdd(Node(Item("c" + std::to_string(i), "", "")));
    }
    return root;
}

// Strings that the format must carry unchanged.
const std::vector<std::string>& hostileStrings() {
    // Entries with a NUL need the s suffix; without it the string would end at the first NUL. The
    // entries are all different, which lets hostileTree use them as ids of siblings, where the
    // reader refuses repeats.
    static const std::vector<std::string> strings = {
        "",
        " ",
        "  leading and trailing  ",
        "\t",
        "tab\tinside",
        "\r",
        "\n",
        "\r\n",
        "line one\r\nline two\nline three\rend",
        " \t\r\n ",
        "<&\"'>",
        "&amp; &lt; &#10; &#x0; ]]> <!-- -->",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87",
        // Two literals, so that the hex escape ends before the text.
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "\xEF\xBB\xBF"
        "byte order mark inside",
        "\xEF\xBF\xBD",      // U+FFFD, the last character before U+FFFE
        "\xF4\x8F\xBF\xBF",  // U+10FFFF
        "\x01\x02\x1F\x7F",  // control characters
        "bell\a and escape\x1B",
        "\0"s,
        "nul\0inside"s,
        "\0\0\0"s,
        "trailing nul\0"s,
        "\xFF\xFE",                  // invalid UTF-8
        "\xC0\x80",                  // overlong NUL
        "\xED\xA0\x80",              // a surrogate
        "\xEF\xBF\xBE\xEF\xBF\xBF",  // U+FFFE, U+FFFF: not XML characters
        "\xF4\x90\x80\x80",          // past U+10FFFF
        "\xC3",                      // truncated sequence
        "\x80 lone continuation",
        "mixed \xC3\xA9 and \xE9 latin-1",
        std::string(1, '\x0B') + "vertical tab",
        std::string(300, '\xFF'),
        std::string(1000, '&'),
    };
    return strings;
}

Node hostileTree() {
    const auto& strings = hostileStrings();
    // The root itself carries a NUL in its id and description and a line break as its name, so its
    // attributes are tested like those of the items.
    Node root(Item("root \0 id"s, "\r\n", "\0"s));
    for (std::size_t i = 0; i < strings.size(); ++i) {
        // Each string as an id, with the others as names and descriptions; and below it one
        // child per string again.
        const std::string& s = strings[i];
        // The name is the next string in the list and wraps to the first at the end, so one
        // element mixes different kinds of content.
        Node& child = root.nodeAdd(Node(Item(s, strings[(i + 1) % strings.size()], s)));
        // Takes every third string as an id, j = 0, 3, 6 and so on, which keeps the tree to a
        // moderate size. The description shifts with i and j, so the pairings differ from parent
        // to parent.
        for (std::size_t j = 0; j < strings.size(); j += 3) {
            child.nodeAdd(Node(Item(strings[j], s, strings[(i + j) % strings.size()])));
        }
    }
    return root;
}

bool boXmllintPresent() {
    // The shell's command -v exits with zero only if it finds the program, and the redirection
    // keeps its answer out of the test output.
    return std::system("command -v xmllint >/dev/null 2>&1") == 0;
}

// ---------------------------------------------------------------------------------------------
// Round trips

TEST(XmlDocument, EmptyTreeRoundTrips) {
    const std::string sDocument = sWrite(Node());
    // Empty attributes are still written out, and an element without children closes itself. The
    // whole text is compared, so a change of layout shows up here first.
    EXPECT_EQ(sDocument,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<definition id=\"\" name=\"\" description=\"\"/>\n");
    Node read;
    ASSERT_TRUE(boRead(sDocument, read));
    EXPECT_EQ(read, Node());
}

// The item b is added before a but is written after it, because siblings come out in order of
// their ids. Tab, carriage return and line feed become character references, as a reader turns
// literal ones in an attribute into spaces. A NUL has no form in XML, so that description goes to
// base64: the bytes of nul give bnVs and the NUL gives AA==.
TEST(XmlDocument, LayoutIsOneElementALineInTreeOrder) {
    Node root(Item("lib", "Library", "All <parts> & \"bits\""));
    Node& b = root.nodeAdd(Node(Item("b", "Bee", "")));
    b.nodeAdd(Node(Item("b1", "one\ttwo\r\nthree", "x")));
    root.nodeAdd(Node(Item("a", "A", "nul\0"s)));
    EXPECT_EQ(sWrite(root),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<definition id=\"lib\" name=\"Library\" "
              "description=\"All &lt;parts&gt; &amp; &quot;bits&quot;\">\n"
              "  <item id=\"a\" name=\"A\" description_b64=\"bnVsAA==\"/>\n"
              "  <item id=\"b\" name=\"Bee\" description=\"\">\n"
              "    <item id=\"b1\" name=\"one&#9;two&#13;&#10;three\" description=\"x\"/>\n"
              "  </item>\n"
              "</definition>\n");
}

TEST(XmlDocument, IndentationStopsGrowingWithDepth) {
    // This is the deepest tree that can be written, so it shows the longest indentation there is.
    const std::string sDocument = sWrite(nodeChain(1000));
    ASSERT_FALSE(sDocument.empty());
    // 2001 lines of markup plus the declaration, none indented by more than 32 spaces.
    EXPECT_EQ(sDocument.find(std::string(33, ' ')), std::string::npos);
    // At two spaces a level without a cap, indentation alone would take about two million bytes
    // here; the bound allows 160,160.
    EXPECT_LT(sDocument.size(), 2002u * 80u);
}

// A single tree carries the hostile strings in ids, names and descriptions, on the root and on two
// levels of items below it.
TEST(XmlDocument, HostileStringsRoundTrip) {
    const Node tree = hostileTree();
    const std::string sDocument = sWrite(tree);
    ASSERT_FALSE(sDocument.empty());
    // Neither byte may appear raw in the output: a NUL is not allowed in XML, and a raw carriage
    // return would be changed by line-end handling on the way back.
    EXPECT_EQ(sDocument.find('\0'), std::string::npos);
    EXPECT_EQ(sDocument.find('\r'), std::string::npos);
    Node read;
    ASSERT_TRUE(boRead(sDocument, read));
    EXPECT_TRUE(read == tree);
    // Writing what was read gives the same bytes again.
    EXPECT_EQ(sWrite(read), sDocument);
}

// Valid text stays readable, with references where needed, while text with a character XML cannot
// hold moves as a whole to an attribute with the suffix _b64. For example the bytes 61 00 62
// become YQBi, and FF becomes /w== in the standard alphabet. The leading space in the searched
// text makes sure that a whole attribute name is matched.
TEST(XmlDocument, PlainOrBase64ByContent) {
    const auto sFor = [](const std::string& s) { return sWrite(Node(Item("i", s, ""))); };
    EXPECT_NE(sFor(" a\tb\r\nc ").find(" name=\" a&#9;b&#13;&#10;c \""), std::string::npos);
    EXPECT_NE(sFor("caf\xC3\xA9").find(" name=\"caf\xC3\xA9\""), std::string::npos);
    // An apostrophe needs no escape because the writer puts values in double quotes.
    EXPECT_NE(sFor("'").find(" name=\"'\""), std::string::npos);
    EXPECT_NE(sFor("a\0b"s).find(" name_b64=\"YQBi\""), std::string::npos);
    EXPECT_NE(sFor("\x01").find(" name_b64=\"AQ==\""), std::string::npos);
    EXPECT_NE(sFor("\xFF").find(" name_b64=\"/w==\""), std::string::npos);
    EXPECT_NE(sFor("\xEF\xBF\xBE").find(" name_b64=\"77++\""), std::string::npos);
}

// A random string: mostly from a set of awkward pieces, sometimes any bytes at all.
std::string sRandom(std::mt19937_64& random) {
    // The pieces include halves of constructs, such as an ampersand with a hash sign or the first
    // byte of a two-byte character, so that joining them can form or break references and UTF-8
    // sequences.
    static const std::vector<std::string> pieces = {"a",
                                                    "Z",
                                                    "0",
                                                    " ",
                                                    "\t",
                                                    "\r",
                                                    "\n",
                                                    "\r\n",
                                                    "<",
                                                    ">",
                                                    "&",
                                                    "\"",
                                                    "'",
                                                    ";",
                                                    "#",
                                                    "=",
                                                    "&amp;",
                                                    "&#",
                                                    "\0"s,
                                                    "\x01",
                                                    "\x1F",
                                                    "\x7F",
                                                    "\xC3\xA9",
                                                    "\xE2\x82\xAC",
                                                    "\xF0\x9F\x98\x80",
                                                    "\xEF\xBF\xBE",
                                                    "\xED\xA0\x80",
                                                    "\xC0\x80",
                                                    "\xFF",
                                                    "\x80",
                                                    "\xC3",
                                                    "\xEF\xBB\xBF",
                                                    "_b64",
                                                    "item",
                                                    "</item>"};
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    // Drawn as int and cast later, since the standard does not offer this distribution for char.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s;
    for (int i = length(random); i > 0; --i) {
        // One step in four adds a raw byte. With at most 12 steps the strings stay short, and a
        // length of zero gives an empty string.
        if (kind(random) == 0) {
            s += static_cast<char>(byte(random));
        } else {
            s += pieces[piece(random)];
        }
    }
    return s;
}

TEST(XmlDocument, RandomTreesRoundTrip) {
    std::mt19937_64 random(20240611);
    // A limit of zero leaves the root alone, so trees without children are tried too.
    std::uniform_int_distribution<int> depthMax(0, 8);
    std::uniform_int_distribution<int> width(0, 4);
    for (int iTree = 0; iTree < 400; ++iTree) {
        // The compiler may evaluate the three calls in either order, so another compiler can build
        // a different tree from the same seed.
        Node tree(Item(sRandom(random), sRandom(random), sRandom(random)));
        // Breadth-first growth with an explicit list of the open nodes and their depths.
        std::vector<std::pair<Node*, int>> open = {{&tree, 0}};
        const int iDepthMax = depthMax(random);
        while (!open.empty()) {
            auto [pNode, iDepth] = open.back();
            open.pop_back();
            // A node at the depth limit is taken off the list without children, which ends the
            // growth; a width of zero ends a branch earlier.
            if (iDepth >= iDepthMax) {
                continue;
            }
            for (int i = width(random); i > 0; --i) {
                // Two siblings can draw the same id, for instance the empty string. The reader
                // refuses repeated sibling ids, so the round trip relies on nodeAdd keeping them
                // distinct within a parent.
                Node& child =
                    pNode->nodeAdd(Node(Item(sRandom(random), sRandom(random), sRandom(random))));
                // The pointer is kept while more siblings are added to the same parent, so nodeAdd
                // must not move children that already exist.
                open.emplace_back(&child, iDepth + 1);
            }
        }
        const std::string sDocument = sWrite(tree);
        ASSERT_FALSE(sDocument.empty()) << "tree " << iTree;
        Node read;
        // The document goes into the message because a random tree is hard to recognise from its
        // number alone.
        ASSERT_TRUE(boRead(sDocument, read)) << "tree " << iTree << "\n" << sDocument;
        ASSERT_TRUE(read == tree) << "tree " << iTree << "\n" << sDocument;
    }
}

// The round trips compare the writer with its own reader and would miss a mistake shared by both.
// Here another parser judges the output.
TEST(XmlDocument, OutputOfHostileTreesIsWellFormedForLibxml2) {
    if (!boXmllintPresent()) {
        GTEST_SKIP() << "xmllint is not installed";
    }
    // The process id keeps test runs that overlap from using the same folder.
    const fs::path folder =
        fs::temp_directory_path() / ("qel-xml-lint-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::mt19937_64 random(7);
    // Covers the special characters, the smallest document and the greatest depth; the random
    // trees are added below.
    std::vector<Node> trees = {hostileTree(), Node(), nodeChain(1000)};
    for (int i = 0; i < 5; ++i) {
        Node tree(Item(sRandom(random), sRandom(random), sRandom(random)));
        for (int j = 0; j < 50; ++j) {
            // nodeAdd returns the new child, so the second call puts its node one level further
            // down, not beside the first.
            tree.nodeAdd(Node(Item(sRandom(random), sRandom(random), sRandom(random))))
                .nodeAdd(Node(Item(sRandom(random), sRandom(random), sRandom(random))));
        }
        trees.push_back(std::move(tree));
    }
    for (std::size_t i = 0; i < trees.size(); ++i) {
        const fs::path file = folder / ("tree" + std::to_string(i) + ".xml");
        ASSERT_TRUE(XmlDocument(trees[i]).boWrite(file.string()));
        // The --huge option lifts the parser's built-in limits, so the deep chain is judged by its
        // form and not by its depth. The quotes keep a temporary path with spaces in one piece.
        const std::string sCommand = "xmllint --noout --huge '" + file.string() + "' 2>&1";
        // Zero means that the shell ran and xmllint exited without finding an error.
        EXPECT_EQ(std::system(sCommand.c_str()), 0) << file;
    }
    fs::remove_all(folder);
}

// ---------------------------------------------------------------------------------------------
// What the reader refuses, and what it accepts

struct Hostile {
    // Names the row in a failure message and has no effect on the check.
    const char* szWhy;
    // A string and not a pointer, so that a document can hold a NUL and be read past it.
    std::string sDocument;
};

TEST(XmlDocument, HostileDocumentsAreRefused) {
    const std::string sDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // A row usually breaks a single rule, so its name says what the reader must notice. The base64
    // rows demand the one exact spelling of a value: YQ== is accepted elsewhere, but YR== is
    // refused because the four bits left over after its byte are 0001 and not zero. In the same
    // way YWJ= leaves the two bits 01. Sibling ids are compared after decoding, so b and Yg==
    // count as a repeat.
    const std::vector<Hostile> documents = {
        {"empty", ""},
        {"white space only", " \n\t\r\n"},
        {"declaration only", sDecl},
        {"a comment only", "<!-- nothing -->"},
        {"not XML", "definition"},
        {"truncated tag", "<definition id=\"a\""},
        {"unclosed root", "<definition id=\"a\">"},
        {"unclosed item", "<definition id=\"a\"><item id=\"b\"></definition>"},
        {"mismatched end tag", "<definition id=\"a\"></item>"},
        {"wrong root element", "<items id=\"a\"/>"},
        {"root element in another case", "<Definition id=\"a\"/>"},
        {"item as root", "<item id=\"a\"/>"},
        {"two roots", "<definition id=\"a\"/><definition id=\"b\"/>"},
        {"text before the root", "junk<definition id=\"a\"/>"},
        {"text after the root", "<definition id=\"a\"/>junk"},
        {"one character after the root", "<definition id=\"a\"/>x"},
        {"one '>' after the root", "<definition id=\"a\"/>>"},
        {"one '<' after the root", "<definition id=\"a\"/><"},
        {"an end tag without its '>'", "<definition id=\"a\"></definition"},
        {"an empty-element tag without its '>'", "<definition id=\"a\"/"},
        {"processing instruction without a space after its target",
         "<?x<l version=\"1.0\"?><definition id=\"a\"/>"},
        {"processing instruction named XML", "<?XML x?><definition id=\"a\"/>"},
        {"processing instruction inside named xml", "<definition id=\"a\"><?xMl x?></definition>"},
        {"processing instruction with a name that is not ASCII",
         "<?x\xEF\xBB\xBFml x?><definition id=\"a\"/>"},
        {"unterminated processing instruction", "<definition id=\"a\"/><?pi x"},
        {"comment holding --", "<!-- a -- b --><definition id=\"a\"/>"},
        {"comment ending in -", "<definition id=\"a\"><!-- a ---></definition>"},
        {"unterminated comment", "<definition id=\"a\"/><!-- a"},
        {"text in the root", "<definition id=\"a\">text</definition>"},
        {"text in an item", "<definition id=\"a\"><item id=\"b\">text</item></definition>"},
        {"CDATA", "<definition id=\"a\"><![CDATA[x]]></definition>"},
        {"unknown element", "<definition id=\"a\"><thing id=\"b\"/></definition>"},
        {"nested definition", "<definition id=\"a\"><definition id=\"b\"/></definition>"},
        {"unknown attribute", "<definition id=\"a\" colour=\"red\"/>"},
        {"unknown attribute on an item",
         "<definition id=\"a\"><item id=\"b\" colour=\"red\"/></definition>"},
        {"attribute with a prefix of a field's name", "<definition id=\"a\" nam=\"x\"/>"},
        {"attribute with a longer name", "<definition id=\"a\" names=\"x\"/>"},
        {"unknown suffix", "<definition id=\"a\" name_b32=\"x\"/>"},
        {"namespace declaration", "<definition xmlns=\"urn:x\" id=\"a\"/>"},
        {"missing id", "<definition name=\"a\"/>"},
        {"missing id on an item", "<definition id=\"a\"><item name=\"b\"/></definition>"},
        {"repeated attribute", "<definition id=\"a\" id=\"b\"/>"},
        {"field both plain and base64", "<definition id=\"a\" name=\"a\" name_b64=\"YQ==\"/>"},
        {"field twice in base64", "<definition id_b64=\"YQ==\" id_b64=\"YQ==\"/>"},
        {"repeated sibling id",
         "<definition id=\"a\"><item id=\"b\"/><item id=\"b\"/></definition>"},
        {"repeated sibling id out of order",
         "<definition id=\"a\"><item id=\"c\"/><item id=\"b\"/><item id=\"c\"/></definition>"},
        {"repeated sibling id, plain and base64",
         "<definition id=\"a\"><item id=\"b\"/><item id_b64=\"Yg==\"/></definition>"},
        {"DOCTYPE", "<!DOCTYPE definition><definition id=\"a\"/>"},
        {"DOCTYPE with an entity",
         "<!DOCTYPE definition [<!ENTITY e \"x\">]><definition id=\"&e;\"/>"},
        {"entity expansion bomb",
         "<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<definition id=\"&b;&b;&b;&b;\"/>"},
        {"DOCTYPE after the root", "<definition id=\"a\"/><!DOCTYPE definition>"},
        {"DOCTYPE inside the root", "<definition id=\"a\"><!DOCTYPE definition></definition>"},
        {"external entity",
         "<!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><definition id=\"&x;\"/>"},
        {"entity declaration without DOCTYPE", "<!ENTITY e \"x\"><definition id=\"a\"/>"},
        {"undeclared entity", "<definition id=\"&e;\"/>"},
        {"unterminated reference", "<definition id=\"&amp\"/>"},
        {"bare ampersand", "<definition id=\"a & b\"/>"},
        {"reference to NUL", "<definition id=\"a&#0;b\"/>"},
        {"hexadecimal reference to NUL", "<definition id=\"a&#x0;b\"/>"},
        {"reference to a control character", "<definition id=\"&#1;\"/>"},
        {"reference to a surrogate", "<definition id=\"&#xD800;\"/>"},
        {"reference to U+FFFE", "<definition id=\"&#xFFFE;\"/>"},
        {"reference past U+10FFFF", "<definition id=\"&#x110000;\"/>"},
        {"huge reference", "<definition id=\"&#99999999999999999999999999999;\"/>"},
        {"empty decimal reference", "<definition id=\"&#;\"/>"},
        {"empty hexadecimal reference", "<definition id=\"&#x;\"/>"},
        {"upper-case X in a reference", "<definition id=\"&#X41;\"/>"},
        {"hexadecimal digits in a decimal reference", "<definition id=\"&#4a;\"/>"},
        {"raw < in a value", "<definition id=\"a<b\"/>"},
        {"unquoted value", "<definition id=a/>"},
        {"raw NUL", "<definition id=\"a\0b\"/>"s},
        {"raw NUL after the root", "<definition id=\"a\"/>\0"s},
        {"raw control character", "<definition id=\"a\x01\"/>"},
        {"raw control character in a comment", "<!-- \x01 --><definition id=\"a\"/>"},
        {"raw invalid UTF-8", "<definition id=\"\xFF\"/>"},
        {"raw overlong UTF-8", "<definition id=\"\xC0\xAF\"/>"},
        {"raw surrogate", "<definition id=\"\xED\xA0\x80\"/>"},
        {"raw U+FFFF", "<definition id=\"\xEF\xBF\xBF\"/>"},
        {"raw truncated UTF-8 at the end", "<definition id=\"a\"/>\xE2\x82"},
        {"UTF-16 byte order mark", "\xFF\xFE<\0d\0/\0>\0"s},
        {"two UTF-8 byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF<definition id=\"a\"/>"},
        {"base64: length not a multiple of four", "<definition id_b64=\"YQ=\"/>"},
        {"base64: one character", "<definition id_b64=\"Y\"/>"},
        {"base64: three pads", "<definition id_b64=\"Y===\"/>"},
        {"base64: all pads", "<definition id_b64=\"====\"/>"},
        {"base64: pad inside", "<definition id_b64=\"YQ==YQ==\"/>"},
        {"base64: pad before a character", "<definition id_b64=\"YQ=a\"/>"},
        {"base64: space", "<definition id_b64=\"Y Q==\"/>"},
        {"base64: line break", "<definition id_b64=\"YWJj&#10;ZGVm\"/>"},
        {"base64: character outside the alphabet", "<definition id_b64=\"*AAA\"/>"},
        {"base64: URL alphabet", "<definition id_b64=\"-_-_\"/>"},
        {"base64: unused bits set, one pad", "<definition id_b64=\"YWJ=\"/>"},
        {"base64: unused bits set, two pads", "<definition id_b64=\"YR==\"/>"},
        {"invalid base64 in a deep item",
         "<definition id=\"a\"><item id=\"b\"><item id_b64=\"!!!!\"/></item></definition>"},
        {"declaration after a comment", "<!-- c -->" + sDecl + "<definition id=\"a\"/>"},
        {"declaration after white space", " " + sDecl + "<definition id=\"a\"/>"},
        {"declaration twice", sDecl + sDecl + "<definition id=\"a\"/>"},
        {"declaration after the root", "<definition id=\"a\"/>" + sDecl},
        {"declaration inside the root", "<definition id=\"a\">" + sDecl + "</definition>"},
        {"declaration without version", "<?xml encoding=\"UTF-8\"?><definition id=\"a\"/>"},
        {"XML 1.1", "<?xml version=\"1.1\"?><definition id=\"a\"/>"},
        {"another encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><definition id=\"a\"/>"},
        {"declaration attributes out of order",
         "<?xml encoding=\"UTF-8\" version=\"1.0\"?><definition id=\"a\"/>"},
        {"unknown declaration attribute",
         "<?xml version=\"1.0\" colour=\"red\"?><definition id=\"a\"/>"},
        {"bad standalone value",
         "<?xml version=\"1.0\" standalone=\"maybe\"?><definition id=\"a\"/>"},
        {"depth 1001", sChainDocument(1001)},
        {"depth 100,000", sChainDocument(100000)},
        {"100,000 unclosed items",
         [] {
             // Opening tags alone, nested 100,000 deep. The items share an id, but each lies
             // inside the one before, so the repeated id is not what is wrong here.
             std::string s = "<definition id=\"a\">";
             for (int i = 0; i < 100000; ++i) {
                 s += "<item id=\"b\">";
             }
             return s;
         }()},
        {"1,000,000 nested DOCTYPE sections",
         [] {
             // Each step opens a section that is not closed, so a reader that followed them by
             // recursion would go a million calls deep.
             std::string s = "<!DOCTYPE d [";
             for (int i = 0; i < 1000000; ++i) {
                 s += "<![";
             }
             return s + "]><definition id=\"a\"/>";
         }()},
    };
    for (const Hostile& hostile : documents) {
        // A fresh node for each row, so that whatever one refused document might leave behind
        // cannot affect the next.
        Node read;
        // Uses a string stream directly instead of the helper boRead, so these documents take just
        // the copying way into the reader.
        std::istringstream stream(hostile.sDocument, std::ios::in | std::ios::binary);
        XmlDocument document(read);
        EXPECT_FALSE(document.boRead(stream)) << hostile.szWhy;
        // A refusal has three parts: the result is false, the node is as empty as before, and a
        // reason is given. They are separate expectations, so one run reports every row that
        // fails.
        EXPECT_TRUE(read == Node()) << hostile.szWhy;
        EXPECT_FALSE(document.faultGet().sReason.empty()) << hostile.szWhy;
    }
}

TEST(XmlDocument, EveryTruncationIsRefused) {
    Node tree = hostileTree();
    const std::string sDocument = sWrite(tree);
    // The last byte is the final line break, which only ends the document.
    ASSERT_EQ(sDocument.back(), '\n');
    Node read;
    // Without the last line break the root element is still complete, so this prefix is accepted.
    // That is why the loops below stop one byte sooner.
    ASSERT_TRUE(boRead(sDocument.substr(0, sDocument.size() - 1), read));
    EXPECT_TRUE(read == tree);
    // Every shorter prefix; a large step keeps this quick, and the small documents below
    // have each prefix tried.
    for (std::size_t iSize = 0; iSize + 1 < sDocument.size(); iSize += 97) {
        Node cut;
        EXPECT_FALSE(boRead(sDocument.substr(0, iSize), cut)) << iSize;
        EXPECT_TRUE(cut == Node());
    }
    // Small, yet it holds a base64 attribute, a character reference, nested items and both kinds
    // of end tag, so cuts fall inside each of these.
    Node small(Item("a", "b\0"s, "c\t"));
    small.nodeAdd(Node(Item("x", "", ""))).nodeAdd(Node(Item("y", "", "")));
    const std::string sSmall = sWrite(small);
    for (std::size_t iSize = 0; iSize + 1 < sSmall.size(); ++iSize) {
        Node cut;
        EXPECT_FALSE(boRead(sSmall.substr(0, iSize), cut)) << sSmall.substr(0, iSize);
        EXPECT_TRUE(cut == Node());
    }
}

TEST(XmlDocument, DocumentsNotWrittenHereReadAsDocumented) {
    struct Accepted {
        const char* szWhy;
        std::string sDocument;
        // Compared as a tree, so a row fails on a wrong value as well as on a refusal.
        Node expected;
    };
    // The expected tree of several rows, which differ only in comments, white space or the order
    // of the two items.
    Node ab(Item("r", "", ""));
    ab.nodeAdd(Node(Item("a", "", "")));
    ab.nodeAdd(Node(Item("b", "", "")));
    // Literal white space in a value becomes spaces, and CR LF counts as one line end: in the
    // white space row CR LF gives one space between d and e, but LF CR gives two between e and f.
    // Characters written as references, such as &#9;, stay as they are. Base64 is also accepted
    // where plain text would do: cg== reads as r, and an empty name_b64 as an empty name.
    const std::vector<Accepted> documents = {
        {"no declaration, no name or description", "<definition id=\"r\"/>",
         Node(Item("r", "", ""))},
        {"a UTF-8 byte order mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><definition id=\"r\"/>",
         Node(Item("r", "", ""))},
        {"declaration in other forms",
         "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n<definition id=\"r\"/>",
         Node(Item("r", "", ""))},
        {"declaration without encoding", "<?xml version=\"1.0\"?><definition id=\"r\"/>",
         Node(Item("r", "", ""))},
        {"comments and processing instructions",
         "<!-- a --><?app x?><definition id=\"r\"><!-- b --><?app y?>"
         "<item id=\"a\"/><!-- c --><item id=\"b\"/></definition><!-- d -->",
         ab},
        {"comments and processing instructions that XML allows",
         "<?xml version=\"1.0\"?><?xml-stylesheet href=\"a.xsl\"?><!----><!-- a-b - c -->"
         "<definition id=\"r\"><!-- only a comment --></definition><?end?>",
         Node(Item("r", "", ""))},
        {"children out of order",
         "<definition id=\"r\"><item id=\"b\"/><item id=\"a\"/></definition>", ab},
        {"white space between elements",
         "\n\n<definition id=\"r\" >\r\n\t<item id=\"a\" />\n<item\nid=\"b\"\n></item>\n"
         "</definition >\n\n",
         ab},
        {"single quotes and attributes in any order",
         "<definition description='d\"' name='n' id='r'/>", Node(Item("r", "n", "d\""))},
        {"all references",
         "<definition id=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x10FFFF;&#9;&#xa;&#13;\"/>",
         Node(Item("<>&\"'AB\xF4\x8F\xBF\xBF\t\n\r", "", ""))},
        {"literal white space in values becomes spaces, CR LF one space",
         "<definition id=\"a\tb\nc\rd\r\ne\n\rf\"/>", Node(Item("a b c d e  f", "", ""))},
        {"base64 of a value that could be plain", "<definition id_b64=\"cg==\" name_b64=\"\"/>",
         Node(Item("r", "", ""))},
        {"an empty id", "<definition id=\"\"><item id=\"\"/></definition>",
         [] {
             // Parent and child both have an empty id. That is allowed, since ids need to differ
             // only among siblings and an empty id is not a missing one.
             Node node;
             node.nodeAdd(Node());
             return node;
         }()},
        {"raw > and ' in values", "<definition id=\"a>b'c\"/>", Node(Item("a>b'c", "", ""))},
    };
    for (const Accepted& accepted : documents) {
        Node read;
        EXPECT_TRUE(boRead(accepted.sDocument, read)) << accepted.szWhy;
        EXPECT_TRUE(read == accepted.expected) << accepted.szWhy;
    }
}

TEST(XmlDocument, HugeAttributeValues) {
    // 20 MiB, the size_t operand keeping the product out of int arithmetic.
    const std::string sHuge(std::size_t{20} * 1024 * 1024, 'x');
    // The name stays plain, while the one NUL at the end of the description sends all of it
    // through base64, so both ways are tried at this size.
    Node tree(Item("r", sHuge, sHuge + "\0"s));
    const std::string sDocument = sWrite(tree);
    Node read;
    ASSERT_TRUE(boRead(sDocument, read));
    EXPECT_TRUE(read == tree);

    // Huge values that go wrong only at their very end.
    Node refused;
    // The same node serves all three refusals, which works only because a refused read leaves it
    // empty; boRead compares it with a new node each time.
    EXPECT_FALSE(boRead("<definition id=\"" + sHuge + "&bad;\"/>", refused));
    // The value has 20,971,522 characters, two more than a multiple of four, so it cannot be valid
    // base64.
    EXPECT_FALSE(boRead("<definition id_b64=\"" + sHuge + "x=\"/>", refused));
    // The closing quote is missing, so the value runs to the end of the text.
    EXPECT_FALSE(boRead("<definition id=\"" + sHuge, refused));
    EXPECT_TRUE(refused == Node());
}

// ---------------------------------------------------------------------------------------------
// Depth

TEST(XmlDocument, DepthLimit) {
    // Ties the limit to the literals 1000 and 1001 used here and in the tables; changing the
    // constant alone stops the build.
    static_assert(XmlDocument::kiDepthMax == 1000);
    // The limit counts the items below the root, so this tree has 1001 nodes and is just allowed.
    const Node deepest = nodeChain(XmlDocument::kiDepthMax);
    const std::string sDocument = sWrite(deepest);
    ASSERT_FALSE(sDocument.empty());
    Node read;
    ASSERT_TRUE(boRead(sDocument, read));
    EXPECT_TRUE(read == deepest);

    Node handWritten;
    // Text that does not come from the writer must be accepted to the same depth.
    EXPECT_TRUE(boRead(sChainDocument(1000), handWritten));

    // One level more is refused on reading, and not written at all: such a file would not read.
    Node tooDeep;
    EXPECT_FALSE(boRead(sChainDocument(1001), tooDeep));
    EXPECT_TRUE(tooDeep == Node());
    Node chain = nodeChain(XmlDocument::kiDepthMax + 1);
    std::ostringstream stream;
    // The depth must be found out before the first byte goes out, since the stream has to stay
    // empty.
    EXPECT_FALSE(XmlDocument(chain).boWrite(stream));
    EXPECT_TRUE(stream.str().empty());

    // Far beyond the limit, the reader must still return with a refusal and not run out of stack.
    Node veryDeep;
    EXPECT_FALSE(boRead(sChainDocument(100000), veryDeep));
    EXPECT_TRUE(veryDeep == Node());
}

// ---------------------------------------------------------------------------------------------
// Streams

TEST(XmlDocument, StreamsThatFail) {
    Node read;
    // Opening a file in a folder that does not exist sets failbit, so the reader receives a stream
    // that has already failed.
    std::ifstream missing("/nonexistent/qel/level.xml", std::ios::binary);
    EXPECT_FALSE(XmlDocument(read).boRead(missing));
    EXPECT_TRUE(read == Node());

    std::istringstream failed("<definition id=\"a\"/>");
    // The text itself is a valid document, so a true result could only mean that the state of the
    // stream was ignored.
    failed.setstate(std::ios::failbit);
    EXPECT_FALSE(XmlDocument(read).boRead(failed));
    EXPECT_TRUE(read == Node());
    // The reader can parse this kind of stream in place, without extracting from it, so the failed
    // state needs a check there too.
    DocumentStream failedText("<definition id=\"a\"/>");
    failedText.setstate(std::ios::failbit);
    EXPECT_FALSE(XmlDocument(read).boRead(failedText));
    EXPECT_TRUE(read == Node());

    Node tree(Item("a", "", ""));
    // A stream that did not open fails before any output, whereas the next one holds a usable
    // buffer but has badbit set; both must give false.
    std::ofstream unopened("/nonexistent/qel/level.xml", std::ios::binary);
    EXPECT_FALSE(XmlDocument(tree).boWrite(unopened));
    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    EXPECT_FALSE(XmlDocument(tree).boWrite(bad));
}

// Reading starts at the current position. If the reader went back to the beginning, it would meet
// text before the root and refuse the document.
TEST(XmlDocument, ReadsWhatRemainsOfAStream) {
    Node tree(Item("a", "b", "c"));
    const std::string sDocument = sWrite(tree);
    std::istringstream stream("skipped" + sDocument, std::ios::in | std::ios::binary);
    // The word in front has seven characters, so position 7 is the first byte of the document.
    stream.seekg(7);
    Node read;
    ASSERT_TRUE(XmlDocument(read).boRead(stream));
    EXPECT_TRUE(read == tree);
    DocumentStream text("skipped" + sDocument);
    // For the stream parsed in place the position has to be honoured too, although the whole text
    // is at hand.
    text.seekg(7);
    Node inPlace;
    ASSERT_TRUE(XmlDocument(inPlace).boRead(text));
    EXPECT_TRUE(inPlace == tree);
}

TEST(XmlDocument, ReadsAStreamThatCannotSeek) {
    Node tree(Item("r", "", ""));
    for (int i = 0; i < 5000; ++i) {
        // The NUL forces a base64 name in each item, so encoded and plain values both occur along
        // the whole length of the text.
        tree.nodeAdd(Node(Item("item " + std::to_string(i), "name\0"s, std::string(40, 'd'))));
    }
    const std::string sDocument = sWrite(tree);
    // Makes sure that the text is longer than 256 KiB, so that a reader working in pieces has to
    // join several of them.
    ASSERT_GT(sDocument.size(), 4u * 64u * 1024u);
    test::TrickleBuffer buffer(sDocument);
    std::istream stream(&buffer);
    // Confirms the condition under test: the stream cannot tell its position, so the reader cannot
    // learn the length of the text by seeking.
    ASSERT_EQ(stream.tellg(), std::streampos(-1));
    Node read;
    ASSERT_TRUE(XmlDocument(read).boRead(stream));
    EXPECT_TRUE(read == tree);

    // The end tag of the root and its line break take 14 bytes, so removing 20 also cuts into the
    // last item. The reader must take the end of the input for a fault, not for the end of the
    // document.
    test::TrickleBuffer truncated(sDocument.substr(0, sDocument.size() - 20));
    std::istream truncatedStream(&truncated);
    Node refused;
    EXPECT_FALSE(XmlDocument(refused).boRead(truncatedStream));
    EXPECT_TRUE(refused == Node());
}

// ---------------------------------------------------------------------------------------------
// Files

class XmlDocumentFile : public ::testing::Test {
protected:
    // The process id and the test name make the folder the test's own. Removing it first clears
    // what an earlier run with the same process id may have left.
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("qel-xml-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        // With an error code these calls report failure without throwing, so cleaning up cannot
        // fail a test that has passed.
        std::error_code error;
        // The owner's rights come back before the removal, because entries of a folder without
        // write permission cannot be deleted.
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(m_folder, error);
    }

    // Names only, as a sorted set, so the order in which the folder is read does not matter and a
    // forgotten temporary file shows up as an extra name.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Set in SetUp; the files that these tests create lie below it.
    fs::path m_folder;
};

TEST_F(XmlDocumentFile, WritesAndReplacesAndKeepsPermissions) {
    const fs::path file = m_folder / "level.xml";
    Node tree = hostileTree();
    ASSERT_TRUE(XmlDocument(tree).boWrite(file.string()));
    // Writing to a path and writing to a stream must give the same bytes.
    EXPECT_EQ(test::sFileRead(file), sWrite(tree));
    {
        // The block closes the file before it is replaced below.
        std::ifstream stream(file, std::ios::binary);
        Node read;
        ASSERT_TRUE(XmlDocument(read).boRead(stream));
        EXPECT_TRUE(read == tree);
    }

    // These permissions are set by hand so that the second write has something particular to
    // preserve; a newly created file could not show whether they were carried over.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    Node other(Item("other", "", ""));
    ASSERT_TRUE(XmlDocument(other).boWrite(file.string()));
    EXPECT_EQ(test::sFileRead(file), sWrite(other));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask removes the file type from st_mode and leaves the permission bits with the set-id
    // and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(listing(), std::set<std::string>({"level.xml"}));
}

TEST_F(XmlDocumentFile, FailsOnAMissingFolder) {
    test::vFileWrite(m_folder / "level.xml", "old");
    // Taken before the attempts, so that the comparisons below reveal both a file that was added
    // and one that was lost.
    const auto before = listing();
    Node tree(Item("a", "", ""));
    EXPECT_FALSE(XmlDocument(tree).boWrite((m_folder / "missing" / "level.xml").string()));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(test::sFileRead(m_folder / "level.xml"), "old");
    EXPECT_FALSE(XmlDocument(tree).boWrite(std::string_view()));
    // The path goes on after a NUL. A system call would stop reading there and see level.xml, so
    // without a check the write would replace the existing file.
    EXPECT_FALSE(XmlDocument(tree).boWrite((m_folder / "level.xml").string() + "\0x"s));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(test::sFileRead(m_folder / "level.xml"), "old");
}

TEST_F(XmlDocumentFile, FailsInAReadOnlyFolder) {
    const fs::path file = m_folder / "level.xml";
    test::vFileWrite(file, "old");
    {
        // The guard lasts just for this block, so the checks of content and listing run after it
        // has ended.
        const test::ReadOnlyFolder readOnly(m_folder);
        Node tree(Item("a", "", ""));
        EXPECT_FALSE(XmlDocument(tree).boWrite(file.string()));
    }
    EXPECT_EQ(test::sFileRead(file), "old");
    EXPECT_EQ(listing(), std::set<std::string>({"level.xml"}));
}

TEST_F(XmlDocumentFile, ExistingFileUntouchedWhenWritingFails) {
    const fs::path file = m_folder / "level.xml";
    test::vFileWrite(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // A tree that no reader would accept is not written.
    Node tooDeep = nodeChain(XmlDocument::kiDepthMax + 1);
    // The same limit as for a stream, but here a file already exists, and its old text must
    // survive the refusal.
    EXPECT_FALSE(XmlDocument(tooDeep).boWrite(file.string()));
    EXPECT_EQ(test::sFileRead(file), "old");
    EXPECT_EQ(listing(), std::set<std::string>({"level.xml"}));

    // A folder in the place of the file cannot be replaced; the temporary file goes again.
    fs::create_directory(m_folder / "folder.xml");
    // A file inside the folder shows afterwards that the folder is still the same one and was not
    // removed and created again.
    test::vFileWrite(m_folder / "folder.xml" / "inside", "kept");
    Node tree(Item("a", "", ""));
    // The tree is valid, so what fails here is putting the finished file in place, unlike the
    // refusal above.
    EXPECT_FALSE(XmlDocument(tree).boWrite((m_folder / "folder.xml").string()));
    // Exactly the two names from before: the failed write must clear away what it created.
    EXPECT_EQ(listing(), std::set<std::string>({"folder.xml", "level.xml"}));
    EXPECT_EQ(test::sFileRead(m_folder / "folder.xml" / "inside"), "kept");
    EXPECT_EQ(test::sFileRead(file), "old");
}

}  // namespace
}  // namespace qel::definition
