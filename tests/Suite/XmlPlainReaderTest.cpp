/*
 * Checks that the plain XML reader can stand in for the full one without changing any result. The
 * first test runs a table of documents through the plain reader alone, the full reader alone and
 * the plain-first way, then compares return values, trees and faults. The second feeds generated
 * attribute values to the plain reader alone and compares the decoded name with a value written
 * out by hand. That fixed expectation matters, because comparing two readers can't show a mistake
 * they share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "Suite/DefinitionXml/XmlPlainReader.h"
#include "Suite/DefinitionXml/XmlReader.h"

namespace qel::definition {
namespace {

using xml::ReadWay;

// Holds the tree and the fault even when the read fails, so that refused documents can be compared
// as closely as accepted ones.
struct Outcome {
    bool boRead = false;
    Node tree;
    XmlDocument::Fault fault;
};

Outcome outcomeOf(const std::string& sDocument, ReadWay way) {
    // Reading consumes the stream, so each call builds its own and both ways start from the first
    // byte.
    std::istringstream stream(sDocument);
    Outcome outcome;
    outcome.boRead =
        xml::boStreamRead(stream, outcome.tree, outcome.fault, XmlDocument::kiSizeMax, way);
    return outcome;
}

// Nests iDepth items inside the root, which is not counted: iDepth 1 gives one item in the
// definition. All items can share the id "i" because each is the only child of its parent, so no
// two siblings clash.
std::string sNested(int iDepth) {
    std::string s = "<definition id=\"r\">";
    for (int i = 0; i < iDepth; ++i) {
        s += "<item id=\"i\">";
    }
    for (int i = 0; i < iDepth; ++i) {
        s += "</item>";
    }
    return s + "</definition>";
}

// Documents that the plain way takes and documents it leaves to pugixml, good and bad: whichever
// way a document goes, it reads as it does through pugixml alone, tree and fault alike.
TEST(XmlPlainReader, TakesThePlainShapeAndReadsEveryDocumentAsTheFullReader) {
    const std::string sDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Leaves the root open, so each row built on it supplies its own end tag; the "unclosed root"
    // row omits it on purpose.
    const std::string sRoot = "<definition id=\"r\" name=\"R\" description=\"\">";
    struct Case {
        const char* szWhy;
        std::string sDocument;
        // The expected return of the plain reader alone. False means only that it declines the
        // document, not that the document is bad; the full reader's result then sets the
        // expectation.
        bool boPlain;
    };
    // Sibling ids must differ but need not be sorted for the plain reader: "b" before "a" is
    // taken, while "a" twice is declined.
    const Case aCases[] = {
        {"the writer's shape",
         sDecl + sRoot +
             "\n  <item id=\"a\" name=\"A\" description=\"x\">\n"
             "    <item id=\"b\" name=\"B\"/>\n  </item>\n  <item id=\"c\"/>\n</definition>\n",
         true},
        {"no declaration, CR LF between tags",
         "\r\n" + sRoot + "\r\n<item id=\"a\"/>\r\n</definition>", true},
        {"an empty root", sDecl + "<definition id=\"r\"/>", true},
        {"references, tabs and line breaks in values",
         sRoot + "<item id=\"a&amp;b\" name=\"&lt;&gt;&quot;&apos;&#233;&#x10000;\" "
                 "description=\"one\ttwo\r\nthree\nfour\rfive\"/></definition>",
         true},
        {"single quotes and fields in any order",
         "<definition description='d' id='r'><item name='n\"' id='a'/></definition>", true},
        {"white space inside tags", "<definition\n id=\"r\"\t>\n<item id=\"a\"\r\n/></definition>",
         true},
        {"depth at the limit", sNested(XmlDocument::kiDepthMax), true},
        {"a comment", sRoot + "<!-- c --></definition>", false},
        {"a processing instruction", sRoot + "<?p x?></definition>", false},
        {"a byte order mark", "\xEF\xBB\xBF" + sRoot + "</definition>", false},
        {"another declaration", "<?xml version=\"1.0\"?>" + sRoot + "</definition>", false},
        {"white space around '='", "<definition id = \"r\"></definition>", false},
        {"a base64 field", "<definition id=\"r\" name_b64=\"QQ==\"></definition>", false},
        {"the format named", "<definition id=\"r\" format=\"1\"></definition>", false},
        {"white space in an end tag", sRoot + "<item id=\"a\"></item ></definition>", false},
        {"CDATA", sRoot + "<![CDATA[x]]></definition>", false},
        {"a doctype", "<!DOCTYPE definition>" + sRoot + "</definition>", false},
        {"two siblings of one id", sRoot + "<item id=\"a\"/><item id=\"a\"/></definition>", false},
        {"siblings out of order", sRoot + "<item id=\"b\"/><item id=\"a\"/></definition>", true},
        {"no id", sRoot + "<item name=\"a\"/></definition>", false},
        {"an unknown attribute", sRoot + "<item id=\"a\" colour=\"x\"/></definition>", false},
        {"a repeated attribute", sRoot + "<item id=\"a\" id=\"b\"/></definition>", false},
        {"attributes without white space", sRoot + "<item id=\"a\"name=\"b\"/></definition>",
         false},
        {"'<' in a value", sRoot + "<item id=\"a<b\"/></definition>", false},
        {"an unknown reference", sRoot + "<item id=\"&nbsp;\"/></definition>", false},
        {"a reference to a forbidden character", sRoot + "<item id=\"&#1;\"/></definition>", false},
        {"an unclosed value", sRoot + "<item id=\"a/></definition>", false},
        {"an unclosed root", sRoot + "<item id=\"a\"/>", false},
        {"text in an element", sRoot + "text</definition>", false},
        {"a second root", sRoot + "</definition><definition id=\"s\"/>", false},
        {"an end tag of another name", sRoot + "<item id=\"a\"></items></definition>", false},
        {"another element", sRoot + "<items id=\"a\"/></definition>", false},
        {"another root", "<definitions id=\"r\"/>", false},
        {"too deep", sNested(XmlDocument::kiDepthMax + 1), false},
        {"empty", "", false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        Node plain;
        EXPECT_EQ(xml::boPlainDocumentRead(c.sDocument.data(), c.sDocument.size(), plain),
                  c.boPlain);
        const Outcome full = outcomeOf(c.sDocument, ReadWay::iFullOnly);
        const Outcome plainFirst = outcomeOf(c.sDocument, ReadWay::iPlainFirst);
        EXPECT_EQ(plainFirst.boRead, full.boRead);
        EXPECT_TRUE(plainFirst.tree == full.tree);
        EXPECT_TRUE(plainFirst.fault == full.fault);
        // A declined document must leave the tree equal to a new Node, even if items came before
        // the point of refusal, as the item "a" does in the "unclosed root" row.
        EXPECT_TRUE(plain == (c.boPlain ? full.tree : Node()));
        // The comparisons above would also hold if both stream reads refused the document, so
        // success is checked separately.
        if (c.boPlain) {
            EXPECT_TRUE(full.boRead);
        }
    }
}

// Values of every length, with the first byte that needs decoding at every place of the
// sixteen-byte blocks that the reader scans them in.
TEST(XmlPlainReader, DecodesValuesAsXmlDoes) {
    struct Case {
        std::string sRaw;
        std::string sDecoded;
    };
    // The reference &#233; becomes the two UTF-8 bytes C3 A9. The literal is split before "A"
    // because A is a hex digit and would otherwise join the \xA9 escape. CR LF gives one space,
    // not two.
    std::vector<Case> cases = {
        {"a&amp;b", "a&b"},
        {"&lt;&#233;&#x41;",
         "<\xC3\xA9"
         "A"},
        {"one\ttwo\r\nthree", "one two three"},
        {"", ""},
    };
    // Lengths 0 to 39 span two whole blocks and part of a third. Counted from the value's start, i
    // = 15 puts the special byte last in the first block and i = 16 puts it first in the second.
    for (std::size_t i = 0; i < 40; ++i) {
        const std::string sBefore(i, 'x');
        // The same run follows the middle part, so copying must also resume correctly after a
        // decoded byte. For i = 39, "&amp;" makes 83 raw bytes and 79 decoded ones.
        const auto sAround = [&sBefore](const char* szMiddle) {
            return std::string(sBefore).append(szMiddle).append(sBefore);
        };
        cases.push_back({sBefore, sBefore});
        cases.push_back({sAround("&amp;"), sAround("&")});
        cases.push_back({sAround("\n"), sAround(" ")});
        // An apostrophe inside double quotes is ordinary data and must not end the value.
        cases.push_back({sAround("'"), sAround("'")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sRaw);
        const std::string sDocument =
            "<definition id='r'><item id=\"a\" name=\"" + c.sRaw + "\"/></definition>";
        Node tree;
        ASSERT_TRUE(xml::boPlainDocumentRead(sDocument.data(), sDocument.size(), tree));
        // Stops the test here if there is no child, since the next line dereferences begin().
        ASSERT_EQ(tree.childrenGet().size(), 1u);
        const Item& item = tree.childrenGet().begin()->second.itemGet();
        EXPECT_EQ(item, Item("a", c.sDecoded, ""));
        // Each string holds its bytes and no more room than that.
        EXPECT_EQ(item.sNameGet().capacity(),
                  std::max(item.sNameGet().size(), std::string().capacity()));
        // A '<' anywhere in a value leaves the document to the full reader, which refuses it.
        const std::string sLess =
            "<definition id='r'><item id=\"a\" name=\"" + c.sRaw + "<\"/></definition>";
        EXPECT_FALSE(xml::boPlainDocumentRead(sLess.data(), sLess.size(), tree));
    }
}

}  // namespace
}  // namespace qel::definition
