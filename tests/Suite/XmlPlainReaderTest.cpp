#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "Suite/DefinitionXml/XmlPlainReader.h"
#include "Suite/DefinitionXml/XmlReader.h"
#include "tests/Support/StreamBuffers.h"

namespace qel::definition {
namespace {

using xml::ReadWay;

struct Outcome {
    bool boRead = false;
    Node tree;
    XmlDocument::Fault fault;
};

Outcome outcomeOf(const std::string& sDocument, ReadWay way,
                  std::size_t iPieceSize = xml::kiPieceSize) {
    std::istringstream stream(sDocument);
    Outcome outcome;
    outcome.boRead = xml::boDocumentRead(stream, outcome.tree, outcome.fault, XmlDocument::iSizeMax,
                                         way, iPieceSize);
    return outcome;
}

// The faults that a collecting read lists.
std::vector<XmlDocument::Fault> faultsOf(const std::string& sDocument, ReadWay way,
                                         std::size_t iPieceSize = xml::kiPieceSize) {
    std::istringstream stream(sDocument);
    Node tree;
    std::vector<XmlDocument::Fault> faults;
    xml::boDocumentCheck(stream, tree, faults, XmlDocument::iSizeMax, way, iPieceSize);
    return faults;
}

// Piece sizes that cut a document at every place, and the one of ordinary reads.
constexpr std::size_t kaPieceSizes[] = {1, 2, 3, 7, 16, xml::kiPieceSize};

// Reads `sDocument` in pieces of every size, and whole through pugixml alone: the same answer,
// tree and fault each time; the same faults for a collecting read.
void vPiecesExpectAsFull(const std::string& sDocument) {
    const Outcome full = outcomeOf(sDocument, ReadWay::iFullOnly);
    const std::vector<XmlDocument::Fault> fullFaults = faultsOf(sDocument, ReadWay::iFullOnly);
    for (const std::size_t iPieceSize : kaPieceSizes) {
        SCOPED_TRACE(iPieceSize);
        const Outcome pieces = outcomeOf(sDocument, ReadWay::iPlainFirst, iPieceSize);
        EXPECT_EQ(pieces.boRead, full.boRead);
        EXPECT_TRUE(pieces.tree == full.tree);
        EXPECT_EQ(pieces.fault, full.fault);
        EXPECT_EQ(faultsOf(sDocument, ReadWay::iPlainFirst, iPieceSize), fullFaults);
    }
}

// A string stream that counts what it hands out.
class CountingBuffer : public std::stringbuf {
public:
    explicit CountingBuffer(const std::string& s) : std::stringbuf(s, std::ios::in) {}

    // The bytes handed out, and the most asked for at once.
    std::size_t iGivenGet() const { return m_iGiven; }
    std::size_t iAskedMostGet() const { return m_iAskedMost; }

protected:
    std::streamsize xsgetn(char* p, std::streamsize iCount) override {
        m_iAskedMost = std::max(m_iAskedMost, static_cast<std::size_t>(iCount));
        const std::streamsize iGot = std::stringbuf::xsgetn(p, iCount);
        m_iGiven += static_cast<std::size_t>(iGot);
        return iGot;
    }

private:
    std::size_t m_iGiven = 0;
    std::size_t m_iAskedMost = 0;
};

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
    const std::string sRoot = "<definition id=\"r\" name=\"R\" description=\"\">";
    struct Case {
        const char* szWhy;
        std::string sDocument;
        bool boPlain;
    };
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
        {"depth at the limit", sNested(XmlDocument::iDepthMax), true},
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
        {"too deep", sNested(XmlDocument::iDepthMax + 1), false},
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
        EXPECT_TRUE(plain == (c.boPlain ? full.tree : Node()));
        if (c.boPlain) {
            EXPECT_TRUE(full.boRead);
        }
        vPiecesExpectAsFull(c.sDocument);
    }
}

// Cuts inside a character, a reference, a tag and the end of the document, at every place: each
// document reads in pieces as it reads whole. A plain document is read once, in pieces; any
// other is read again from where it started, whole.
TEST(XmlPlainReader, ReadsInPiecesCutAnywhereAsWhole) {
    const std::string sRoot = "<definition id=\"r\">";
    std::string sMany = sRoot;
    for (int i = 0; i < 300; ++i) {
        sMany += "<item id=\"" + std::to_string(i) + "\" name=\"\xC3\xA9\"/>\n";
    }
    struct Case {
        const char* szWhy;
        std::string sDocument;
        bool boPlain;
    };
    const Case aCases[] = {
        {"characters of two, three and four bytes",
         sRoot + "<item id=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\" name='\xE2\x82\xAC'/>"
                 "</definition>",
         true},
        {"references", sRoot + "<item id=\"a&amp;b&#x20AC;&lt;\"/></definition>", true},
        {"a tag closed after white space, and '/' apart from '>'",
         sRoot + "<item id=\"a\"  ></item><item id='b'\n/></definition>\n\n", true},
        {"many items", sMany + "</definition>", true},
        {"a comment after many plain items", sMany + "<!-- c --></definition>", false},
        {"a repeated id after many plain items", sMany + "<item id=\"7\"/></definition>", false},
        {"a bad character after many plain items", sMany + "<item id=\"\x01\"/></definition>",
         false},
        {"a cut character at the end", sRoot + "</definition>\xE2\x82", false},
        {"a lone lead byte inside", sRoot + "<item id=\"\xC3\"/></definition>", false},
        {"a sequence one byte too long", sRoot + "<item id=\"\xC3\xA9\xA9\"/></definition>", false},
        {"a bad character after the root", sRoot + "</definition>\x01", false},
        {"text after the root", sRoot + "</definition>x", false},
        {"truncated in a value", sRoot + "<item id=\"abc", false},
        {"truncated between '/' and '>'", sRoot + "<item id=\"abc\"/", false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        vPiecesExpectAsFull(c.sDocument);
        const Outcome full = outcomeOf(c.sDocument, ReadWay::iFullOnly);
        EXPECT_TRUE(full.boRead || !c.boPlain);
        for (const std::size_t iPieceSize : kaPieceSizes) {
            SCOPED_TRACE(iPieceSize);
            CountingBuffer buffer("skipped" + c.sDocument);
            std::istream stream(&buffer);
            stream.seekg(7);
            Node tree;
            XmlDocument::Fault fault;
            EXPECT_EQ(xml::boDocumentRead(stream, tree, fault, XmlDocument::iSizeMax,
                                          ReadWay::iPlainFirst, iPieceSize),
                      full.boRead);
            EXPECT_TRUE(tree == full.tree);
            if (c.boPlain) {
                EXPECT_EQ(buffer.iGivenGet(), c.sDocument.size());
                EXPECT_LE(buffer.iAskedMostGet(), iPieceSize);
            } else {
                EXPECT_GT(buffer.iGivenGet(), c.sDocument.size());
            }
        }
    }
}

// A stream that tells a size within the limit and holds more is refused for its size in pieces
// too, holding no more than the limit.
TEST(XmlPlainReader, PiecesHoldTheSizeLimit) {
    const std::string sDocument = "<definition id=\"r\" name=\"" + std::string(500, 'n') + "\"/>";
    for (const std::size_t iPieceSize : kaPieceSizes) {
        SCOPED_TRACE(iPieceSize);
        const struct {
            std::uint64_t iSizeMax;
            bool boRead;
        } aLimits[] = {{sDocument.size(), true}, {sDocument.size() - 1, false}};
        for (const auto& limit : aLimits) {
            test::ClaimingBuffer buffer(10, sDocument);
            std::istream stream(&buffer);
            Node tree;
            XmlDocument::Fault fault;
            EXPECT_EQ(xml::boDocumentRead(stream, tree, fault, limit.iSizeMax, ReadWay::iPlainFirst,
                                          iPieceSize),
                      limit.boRead);
            EXPECT_EQ(fault.sReason, limit.boRead ? ""
                                                  : "larger than the limit of " +
                                                        std::to_string(limit.iSizeMax) + " bytes");
            EXPECT_EQ(tree == Node(), !limit.boRead);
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
    std::vector<Case> cases = {
        {"a&amp;b", "a&b"},
        {"&lt;&#233;&#x41;",
         "<\xC3\xA9"
         "A"},
        {"one\ttwo\r\nthree", "one two three"},
        {"", ""},
    };
    for (std::size_t i = 0; i < 40; ++i) {
        const std::string sBefore(i, 'x');
        const auto sAround = [&sBefore](const char* szMiddle) {
            return std::string(sBefore).append(szMiddle).append(sBefore);
        };
        cases.push_back({sBefore, sBefore});
        cases.push_back({sAround("&amp;"), sAround("&")});
        cases.push_back({sAround("\n"), sAround(" ")});
        cases.push_back({sAround("'"), sAround("'")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sRaw);
        const std::string sDocument =
            "<definition id='r'><item id=\"a\" name=\"" + c.sRaw + "\"/></definition>";
        Node tree;
        ASSERT_TRUE(xml::boPlainDocumentRead(sDocument.data(), sDocument.size(), tree));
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
