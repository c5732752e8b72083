/*
 * Runs XmlDocument and the stream functions of its reader and writer on documents built in the
 * code, and compares the result with literal expectations: a fault's reason, line and column, the
 * tree read, or the bytes that reach a stream or file. Faults of documents go through two helpers:
 * faultOf makes a plain read, and faultsOf makes a check and then calls faultOf on the same text
 * to hold the two answers against each other. Later tests put special stream buffers under an
 * istream to claim sizes or throw. Tests that need files work in a temporary folder named after
 * the process id, so parallel runs do not meet.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Interfaces/FileLock.h"
#include "Interfaces/FileSystem.h"
#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "Suite/DefinitionXml/XmlReader.h"
#include "Suite/DefinitionXml/XmlWriter.h"
#include "tests/Support/ChainDocument.h"
#include "tests/Support/StreamBuffers.h"

namespace qel::definition {

// Shows a fault in a failed expectation as a compiler would.
void PrintTo(const XmlDocument::Fault& fault, std::ostream* pStream) {
    *pStream << fault.iLine << ":" << fault.iColumn << ": " << fault.sReason;
}

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Fault = XmlDocument::Fault;

// The fault of reading `sDocument`; an empty fault when it reads.
Fault faultOf(const std::string& sDocument) {
    // The text is handed over as raw bytes, since many cases hold NULs, broken UTF-8 or UTF-16 and
    // their expected columns count on nothing being translated.
    std::istringstream stream(sDocument, std::ios::in | std::ios::binary);
    Node read;
    XmlDocument document(read);
    if (document.boRead(stream)) {
        return Fault();
    }
    // A refused read must not leave half a tree behind: the node has to equal a
    // default-constructed one, even when the fault comes after many good items.
    EXPECT_TRUE(read == Node());
    return document.faultGet();
}

// Every fault that a check of `sDocument` lists; none when it reads. A check answers as a read
// does, leaves the node empty when it refuses, and tells the first of its list as its fault.
std::vector<Fault> faultsOf(const std::string& sDocument) {
    // The check gets its own stream and node. The comparison with a plain read below builds a
    // second stream inside faultOf, because this one has been consumed by then.
    std::istringstream stream(sDocument, std::ios::in | std::ios::binary);
    Node read;
    XmlDocument document(read);
    std::vector<Fault> faults;
    const bool boRead = document.boCheck(stream, faults);
    // Only the yes or no is compared with the read here, not the fault itself: a read may stop at
    // a fault that is not the first in the text, as the iRead indexes further down show.
    EXPECT_EQ(boRead, faultOf(sDocument) == Fault());
    EXPECT_EQ(boRead, faults.empty());
    if (!boRead) {
        EXPECT_TRUE(read == Node());
        EXPECT_EQ(document.faultGet(), faults.front());
    }
    return faults;
}

// ASCII `sText` in UTF-16 after its byte order mark, little-endian (as Windows PowerShell 5.1's
// ">" writes) or big-endian.
std::string sUtf16Of(std::string_view sText, bool boLittleEndian) {
    // Neither mark holds a NUL byte, so building the string from a plain literal keeps both of its
    // bytes.
    std::string sBytes = boLittleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : sText) {
        // The braces make a two-character string from a list, which keeps the NUL; a literal such
        // as "\0" would convert to an empty string. The letter "r" becomes the bytes 72 00 in
        // little-endian order and 00 72 in big-endian order.
        sBytes += boLittleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return sBytes;
}

// Accepts the fault at any position of the list, for callers that know one fault but not what else
// a check finds around it.
bool boListed(const std::vector<Fault>& faults, const Fault& fault) {
    return std::find(faults.begin(), faults.end(), fault) != faults.end();
}

// XmlDocument takes a node it may change, for reading, so writing a const tree needs the cast. The
// callers here pass trees that are not const themselves. A failed write shows up as a failed
// expectation, and whatever the stream holds is still returned.
std::string sWrite(const Node& tree) {
    std::ostringstream stream;
    EXPECT_TRUE(XmlDocument(const_cast<Node&>(tree)).boWrite(stream));
    return stream.str();
}

// ---------------------------------------------------------------------------------------------
// Why and where

TEST(XmlDocumentFault, RefusedDocumentsTellTheFirstFaultAndItsPlace) {
    const std::string sDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string sOpen = sDecl + "<definition id=\"r\" name=\"R\" description=\"\">\n";
    struct Case {
        const char* szWhy;
        std::string sDocument;
        Fault expected;
    };
    // Columns count from 1. A truncated document is faulted one past its last byte: "  <item
    // id=\"a\" na" has 17 bytes, so column 18. An unknown or repeated attribute is faulted at its
    // name, column 16 after "  <item id=\"a\" ", but bad base64 at the first byte of the value:
    // "name_b64" takes 16 to 23, then "=" and the quote, so 26. The id "Yg==" decodes to "b", so
    // it collides with the plain id "b". The shortened name keeps 40 of its 53 bytes: "x", the two
    // escaped ones and 37 of the 50 "y".
    const std::vector<Case> cases = {
        {"truncated inside a tag",
         sOpen + "  <item id=\"a\" na",
         {"truncated document: element \"item\" opened at line 3 is not closed", 3, 18}},
        // The innermost element left open is named, past comments and values holding ">" or "/".
        {"truncated after a tag",
         sOpen + "  <item id=\"a\"/>\n",
         {"truncated document: element \"definition\" opened at line 2 is not closed", 4, 1}},
        {"truncated in an item's children",
         sOpen + "  <item id=\"a\" name=\"x/>y\">\n  <!-- <b> -->\n    <item id=\"c\"/>\n",
         {"truncated document: element \"item\" opened at line 3 is not closed", 6, 1}},
        {"unknown element",
         sOpen + "  <item id=\"a\"/>\n  <thing id=\"b\"/>\n</definition>\n",
         {"unknown element \"thing\"", 4, 3}},
        {"unknown attribute on the root",
         sDecl + "<definition id=\"r\" colour=\"red\"/>\n",
         {"unknown attribute \"colour\"", 2, 20}},
        {"unknown attribute on an item",
         sOpen + "  <item id=\"a\"\n        colour=\"red\"/>\n</definition>\n",
         {"unknown attribute \"colour\"", 4, 9}},
        {"duplicate sibling ids",
         sOpen +
             "  <item id=\"b\"/>\n  <item id=\"a\"/>\n  <item id_b64=\"Yg==\"/>\n</definition>\n",
         {"two siblings with the same id \"b\"", 5, 3}},
        {"DOCTYPE",
         sDecl + "<!DOCTYPE definition>\n<definition id=\"r\"/>\n",
         {"a document type declaration (DOCTYPE)", 2, 1}},
        {"DOCTYPE with entities",
         sDecl + "<!DOCTYPE d [<!ENTITY a \"x\">]><definition id=\"&a;\"/>",
         {"a document type declaration (DOCTYPE)", 2, 1}},
        {"DOCTYPE that never ends",
         sDecl + "\n  <!DOCTYPE d [" + std::string(1000, '<'),
         {"a document type declaration (DOCTYPE)", 3, 3}},
        {"bad base64",
         sOpen + "  <item id=\"a\" name_b64=\"YQ=\"/>\n</definition>\n",
         {"bad base64 in \"name_b64\"", 3, 26}},
        {"too deep",
         test::sChainDocument(XmlDocument::kiDepthMax + 1, "\n"),
         {"items nested more than 1000 levels deep", 1002, 1}},
        {"bad UTF-8",
         sOpen + "  <item id=\"a\xC3(\"/>\n</definition>\n",
         {"a byte that is not UTF-8", 3, 14}},
        {"forbidden character",
         sOpen + "  <item id=\"a\x01\"/>\n</definition>\n",
         {"a character that XML does not allow", 3, 14}},
        {"bad reference",
         sOpen + "  <item id=\"a &amp &lt;\"/>\n</definition>\n",
         {"a bad reference in a value", 3, 15}},
        {"field given twice",
         sOpen + "  <item id=\"a\" id_b64=\"YQ==\"/>\n</definition>\n",
         {"field given twice: \"id_b64\"", 3, 16}},
        // The element left open is named with its line, as the end tag that meets it is.
        {"mismatched end tag",
         sOpen + "  <item id=\"a\">\n  </items>\n</definition>\n",
         {"not well-formed XML: an end tag that does not match its start tag: \"</items>\" where "
          "element \"item\" opened at line 3 is still open",
          4, 5}},
        {"an item left open before the root's end tag",
         sOpen + "  <item id=\"a\">\n    <item id=\"b\"/>\n  <!-- </item> -->\n"
                 "  <item id=\"c\" name=\"</item>\"/>\n</definition>\n",
         {"not well-formed XML: an end tag that does not match its start tag: \"</definition>\" "
          "where element \"item\" opened at line 3 is still open",
          7, 3}},
        {"wrong root", sDecl + "<items id=\"r\"/>", {"unknown root element \"items\"", 2, 1}},
        {"no root", sDecl + "<!-- nothing -->\n", {"no <definition> element", 3, 1}},
        {"CDATA", sOpen + "  <![CDATA[x]]>\n</definition>\n", {"a CDATA section", 3, 3}},
        {"text", sOpen + "  text\n</definition>\n", {"text between elements", 3, 3}},
        {"bad comment",
         sOpen + "  <!-- a -- b -->\n</definition>\n",
         {"a comment holding \"--\" or ending in \"-\"", 3, 3}},
        {"processing instruction named in more than ASCII",
         sOpen + "</definition>\n<?x\xC3\xA9 x?>\n",
         {"a processing instruction named \"xml\" or with a name that is not ASCII", 4, 1}},
        // The document as a whole, without a place: each of its bytes is not what it seems.
        {"UTF-16, little-endian",
         sUtf16Of(sOpen + "</definition>\n", true),
         {"UTF-16 document: save it as UTF-8", 0, 0}},
        {"UTF-16, big-endian",
         sUtf16Of(sOpen + "</definition>\n", false),
         {"UTF-16 document: save it as UTF-8", 0, 0}},
        {"a name is shown short and safe",
         sOpen + "  <item id=\"a\" x\xC3\xA9" + std::string(50, 'y') + "=\"\"/>\n</definition>\n",
         {"unknown attribute \"x\\xC3\\xA9" + std::string(37, 'y') + "...\"", 3, 16}},
    };
    // The read must give exactly the expected fault, while the check only has to contain it,
    // because these documents may hold further faults that a read does not tell. The exact lists
    // are compared in the next test.
    for (const Case& c : cases) {
        EXPECT_EQ(faultOf(c.sDocument), c.expected) << c.szWhy;
        // A check lists the same fault among any others.
        EXPECT_TRUE(boListed(faultsOf(c.sDocument), c.expected)) << c.szWhy;
    }
}

TEST(XmlDocumentFault, ACheckListsEveryFaultInTheOrderOfTheText) {
    const std::string sDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string sOpen = sDecl + "<definition id=\"r\">\n";
    // Here the expected list is complete and in order of position. iRead is an index into it,
    // needed because the read's fault can come late: in the case of the unknown element "thing"
    // the read tells entry 6, the second root element, although six faults stand before it in the
    // text.
    struct Case {
        const char* szWhy;
        std::string sDocument;
        std::vector<Fault> expected;
        // The one fault that a read tells, which stops at it.
        std::size_t iRead;
    };
    const std::vector<Case> cases = {
        {"faults of attributes, each item read on",
         sDecl + "<definition id=\"r\" colour=\"red\">\n"
                 "  <item id=\"a\" size=\"2\" size=\"3\"/>\n"
                 "  <item name=\"no id\">\n"
                 "    <item id=\"b\" name=\"N\" name_b64=\"Tg==\"/>\n"
                 "  </item>\n"
                 "  <item id=\"a\"/>\n"
                 "  <item id=\"c\" description=\"x &bogus; y\" name_b64=\"Tg=\"/>\n"
                 "  <item id=\"d\" name=\"1 < 2\"/>\n"
                 "</definition>\n",
         {{"unknown attribute \"colour\"", 2, 20},
          {"unknown attribute \"size\"", 3, 16},
          {"unknown attribute \"size\"", 3, 25},
          {"an element without an id", 4, 3},
          {"field given twice: \"name_b64\"", 5, 27},
          {"two siblings with the same id \"a\"", 7, 3},
          {"a bad reference in a value", 8, 31},
          {"bad base64 in \"name_b64\"", 8, 52},
          {"a \"<\" in a value", 9, 24}},
         0},
        {"an unknown element's items are read, markup outside the root too",
         sOpen +
             "  <thing id=\"a\">\n    <item id=\"b\" colour=\"red\"/>\n"
             "    <item id=\"b\"/>\n  </thing>\n  <!-- a -- b -->\n  text\n"
             "  <![CDATA[x]]>\n</definition>\n<definition id=\"e\"/>\n<?xml version=\"1.0\"?>\n",
         {{"unknown element \"thing\"", 3, 3},
          {"unknown attribute \"colour\"", 4, 18},
          {"two siblings with the same id \"b\"", 5, 5},
          {"a comment holding \"--\" or ending in \"-\"", 7, 3},
          {"text between elements", 8, 3},
          {"a CDATA section", 9, 3},
          {"a second root element", 11, 1},
          {"an XML declaration that does not open the document", 12, 1}},
         6},
        {"XML that is not well-formed ends the list",
         sOpen + "  <item id=\"a\" colour=\"red\"/>\n  <item id=\"b\">\n  </itme>\n"
                 "  <item id=\"c\" colour=\"red\"/>\n</definition>\n",
         {{"unknown attribute \"colour\"", 3, 16},
          {"not well-formed XML: an end tag that does not match its start tag: \"</itme>\" where "
           "element \"item\" opened at line 4 is still open",
           5, 5}},
         1},
        {"a truncated document ends it, the item it stops in unjudged",
         sOpen + "  <item id=\"a\" colour=\"red\"/>\n  <item id=\"b\" size=\"1\"/>\n"
                 "  <item id=\"c\" colour=\"",
         {{"unknown attribute \"colour\"", 3, 16},
          {"unknown attribute \"size\"", 4, 16},
          {"truncated document: element \"item\" opened at line 5 is not closed", 5, 24}},
         2},
        {"bad characters, a run of them as one, also past the end of the XML",
         sOpen + "  <item id=\"a\x01\x02\" name=\"\xC3(\"/>\n"
                 "  <item id=\"b\" name=\"\xEF\xBF\xBE\" size=\"1\"/>\n"
                 "  <item id=\"c\">\n  </itme>\n  <item id=\"e\x01\"/>\n</definition>\n",
         {{"a character that XML does not allow", 3, 14},
          {"a byte that is not UTF-8", 3, 24},
          {"a character that XML does not allow", 4, 22},
          {"unknown attribute \"size\"", 4, 27},
          {"not well-formed XML: an end tag that does not match its start tag: \"</itme>\" where "
           "element \"item\" opened at line 5 is still open",
           6, 5},
          {"a character that XML does not allow", 7, 14}},
         0},
        {"one fault for each place: a bad character between elements is not text as well",
         sOpen + "  \x01\n  <item id=\"a\"/>\n</definition>\n",
         {{"a character that XML does not allow", 3, 3}},
         0},
        {"a bad character that XML that is not well-formed stops before",
         sOpen + "  <item id=\"a\" colour=\"red\"/>\n</defin\xEDition>\n",
         {{"unknown attribute \"colour\"", 3, 16},
          {"not well-formed XML: an end tag that does not match its start tag: "
           "\"</defin\\xEDition>\" where element \"definition\" opened at line 2 is still open",
           4, 3},
          {"a byte that is not UTF-8", 4, 8}},
         2},
        {"a newer format is the one fault, whatever else the document holds",
         sDecl + "<definition id=\"r\" colour=\"red\" format=\"2\">\n  <thing/>\n</definition>\n",
         {{"written in format 2; this program reads format 1", 2, 41}},
         0},
        {"a bad format number is a fault of the root like others",
         "<!-- first -->\n" + sDecl +
             "<definition format=\"x\" id=\"r\">\n  <item id=\"a\" format=\"1\"/>\n</definition>\n",
         {{"an XML declaration that does not open the document", 2, 1},
          {"a format attribute that is not a format number", 3, 21},
          {"unknown attribute \"format\"", 4, 16}},
         1},
        {"items too deep, each chain once",
         test::sChainDocument(XmlDocument::kiDepthMax + 3, "\n"),
         {{"items nested more than 1000 levels deep", 1002, 1}},
         0},
    };
    // Comparing whole vectors makes a missing, extra or misplaced fault fail. at() throws if a new
    // case gives an iRead beyond its list, where plain indexing would read past the end.
    for (const Case& c : cases) {
        EXPECT_EQ(faultsOf(c.sDocument), c.expected) << c.szWhy;
        EXPECT_EQ(faultOf(c.sDocument), c.expected.at(c.iRead)) << c.szWhy;
    }
}

// Covers the check's success path, where it has to fill the node as a read does and leave the list
// empty, and then the refusal of a whole stream, which has to give exactly one fault.
TEST(XmlDocumentFault, ACheckOfAGoodDocumentGivesItsTree) {
    // The s suffix keeps the NUL, so the name has two characters. XML cannot hold a NUL even as a
    // reference, so the tree comes back equal only if writer and reader carry it in another form.
    // The "<&>" added below needs escaping in the same way.
    Node tree(Item("r", "n\0"s, "d"));
    tree.nodeAdd(Node(Item("a", "<&>", ""))).nodeAdd(Node(Item("b", "", "")));
    tree.nodeAdd(Node(Item("c", "", "")));
    const std::string sDocument = sWrite(tree);
    // The writer's own shape, and one that only the full reader takes.
    for (const std::string& sText : {sDocument, sDocument + "<!-- x -->"}) {
        std::istringstream stream(sText);
        Node read;
        // The list starts with a fault in it, so the test fails if a check only appends and does
        // not clear what the caller passes in.
        std::vector<Fault> faults{Fault{"stale", 1, 1}};
        EXPECT_TRUE(XmlDocument(read).boCheck(stream, faults));
        EXPECT_TRUE(faults.empty());
        EXPECT_TRUE(read == tree);
    }
    // A stream that is not read at all has one fault, without place.
    test::ClaimingBuffer large(XmlDocument::kiSizeMax + 1, "<definition id=\"r\"/>");
    std::istream largeStream(&large);
    Node read;
    std::vector<Fault> faults;
    EXPECT_FALSE(XmlDocument(read).boCheck(largeStream, faults));
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at the commas inside them. The same holds for the other
    // expected faults written this way.
    EXPECT_EQ(faults, (std::vector<Fault>{Fault{"larger than the limit of 256 MiB", 0, 0}}));
}

TEST(XmlDocumentFault, ColumnsAndLinesPastLongLines) {
    // Line feeds noted one bit a byte: a fault far into a long line, and one many lines down.
    const std::string sLong(200, ' ');
    // The text before the spaces has 18 bytes and the spaces are 200 more, so "bad" starts at
    // column 219.
    EXPECT_EQ(faultOf("<definition id=\"r\"" + sLong + "bad=\"\"/>"),
              (Fault{"unknown attribute \"bad\"", 1, 219}));
    std::string sLines = "<definition id=\"r\">";
    for (int i = 0; i < 300; ++i) {
        sLines += "\n" + std::string(static_cast<std::size_t>(i % 70), ' ');
    }
    EXPECT_EQ(faultOf(sLines + "<bad/></definition>"),
              (Fault{"unknown element \"bad\"", 301, 299 % 70 + 1}));
}

// Both reads go through one XmlDocument, so that the fault of the first is there to be cleared by
// the second. With a new object for each read the test would show nothing.
TEST(XmlDocumentFault, AReadThatSucceedsClearsTheFault) {
    Node tree;
    XmlDocument document(tree);
    std::istringstream bad("<definition/>");
    EXPECT_FALSE(document.boRead(bad));
    EXPECT_EQ(document.faultGet(), (Fault{"an element without an id", 1, 1}));
    std::istringstream good("<definition id=\"r\"/>");
    EXPECT_TRUE(document.boRead(good));
    EXPECT_EQ(document.faultGet(), Fault());
}

// Cuts the document inside tags, names, values, references and between elements without listing
// those places by hand. Each prefix is parsed three times, once by faultOf and twice inside
// faultsOf, so the work grows with the square of the size and the tree is kept small.
TEST(XmlDocumentFault, EveryRefusalHasAReason) {
    // Every prefix of a document that reads is refused, and says why.
    Node tree(Item("r", "n\0"s, "d"));
    tree.nodeAdd(Node(Item("a", "<&>", ""))).nodeAdd(Node(Item("b", "", "")));
    const std::string sDocument = sWrite(tree);
    // Runs from the empty prefix, which must have a reason and a place too, to the one two bytes
    // short of the whole. The prefix that lacks only the last byte is left out, since a document
    // ending in a line feed still reads without it. Adding on the left avoids subtracting from an
    // unsigned size.
    for (std::size_t iSize = 0; iSize + 1 < sDocument.size(); ++iSize) {
        const Fault fault = faultOf(sDocument.substr(0, iSize));
        EXPECT_FALSE(fault.sReason.empty()) << iSize;
        EXPECT_GE(fault.iLine, 1u) << iSize;
        EXPECT_GE(fault.iColumn, 1u) << iSize;
        // A check lists that fault too, and nothing without a reason or a place.
        const std::vector<Fault> faults = faultsOf(sDocument.substr(0, iSize));
        EXPECT_TRUE(boListed(faults, fault)) << iSize;
        for (const Fault& listed : faults) {
            EXPECT_FALSE(listed.sReason.empty()) << iSize;
            EXPECT_GE(listed.iLine, 1u) << iSize;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Format

TEST(XmlDocumentFault, FormatOneIsWrittenWithoutAttributeAndReadEitherWay) {
    // No field of this tree holds the word "format", so finding it in the written text could only
    // mean that the attribute was written.
    Node tree(Item("r", "", ""));
    tree.nodeAdd(Node(Item("a", "", "")));
    EXPECT_EQ(sWrite(tree).find("format"), std::string::npos);
    // The elements of the list are C strings; taking them as std::string makes the concatenation
    // below valid. The second spelling shows that single quotes and a leading zero still mean
    // format 1, the last one that a missing attribute does.
    for (const std::string sFormat : {"format=\"1\" ", "format='01' ", ""}) {
        std::istringstream stream("<definition " + sFormat +
                                  "id=\"r\"><item id=\"a\"/></definition>");
        Node read;
        EXPECT_TRUE(XmlDocument(read).boRead(stream)) << sFormat;
        EXPECT_TRUE(read == tree) << sFormat;
    }
}

// Places point at the first character of the attribute's value: in "<definition format=\"2\"" the
// name takes columns 13 to 18, then come "=" and the quote, so 21. A format written as "&#50;" is
// refused although the reference stands for "2": the digits have to be there literally. Zero is
// refused as well, as no format number at all.
TEST(XmlDocumentFault, NewerFormatsAreRefusedForTheirFormat) {
    const std::string sDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case {
        std::string sDocument;
        Fault expected;
    };
    // Thirty digits do not fit a 64-bit integer, which holds at most 20. The reason must repeat
    // them in full, so the number cannot pass through an integer on its way into the message.
    const std::string sHuge(30, '9');
    const std::vector<Case> cases = {
        {sDecl + "<definition format=\"2\" id=\"r\"/>",
         {"written in format 2; this program reads format 1", 2, 21}},
        // Whatever else a newer document holds, its format is the reason.
        {sDecl + "<!-- a -->\n<definition id=\"r\" colour=\"red\" format=\"17\">\n"
                 "  <thing/>\n</definition>",
         {"written in format 17; this program reads format 1", 3, 41}},
        {"<definition format=\"" + sHuge + "\" id=\"r\"/>",
         {"written in format " + sHuge + "; this program reads format 1", 1, 21}},
        {"<definition format=\"0\" id=\"r\"/>",
         {"a format attribute that is not a format number", 1, 21}},
        {"<definition format=\"\" id=\"r\"/>",
         {"a format attribute that is not a format number", 1, 21}},
        {"<definition format=\"1.1\" id=\"r\"/>",
         {"a format attribute that is not a format number", 1, 21}},
        {"<definition format=\"&#50;\" id=\"r\"/>",
         {"a format attribute that is not a format number", 1, 21}},
        // Only the root names the format.
        {"<definition id=\"r\"><item id=\"a\" format=\"1\"/></definition>",
         {"unknown attribute \"format\"", 1, 33}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(faultOf(c.sDocument), c.expected) << c.sDocument;
    }
}

// ---------------------------------------------------------------------------------------------
// Size

TEST(XmlDocumentFault, SizeLimitIsPublicAndNamedInTheReason) {
    // Fixes the limit at compile time, as the expected reason below spells out "256 MiB" by hand
    // and has to change together with it.
    static_assert(XmlDocument::kiSizeMax == 256ull * 1024 * 1024);
    // A stream that tells more than the limit is refused before it is read.
    test::ClaimingBuffer large(XmlDocument::kiSizeMax + 1, "<definition id=\"r\"/>");
    std::istream largeStream(&large);
    Node tree;
    XmlDocument document(tree);
    // The text behind the claimed size is a document that reads on its own, so the refusal can
    // only come from the size the stream tells.
    EXPECT_FALSE(document.boRead(largeStream));
    EXPECT_EQ(document.faultGet(), (Fault{"larger than the limit of 256 MiB", 0, 0}));
    // One that tells a huge size and yields nothing is unreadable, not large.
    test::ClaimingBuffer empty(std::uint64_t{1} << 62, "");
    std::istream emptyStream(&empty);
    EXPECT_FALSE(document.boRead(emptyStream));
    EXPECT_EQ(document.faultGet(), (Fault{"cannot be read", 0, 0}));

    // A tree whose fields alone pass the limit is not written.
    Node huge(Item("r", std::string(XmlDocument::kiSizeMax + 1, 'x'), ""));
    std::ostringstream written;
    EXPECT_FALSE(XmlDocument(huge).boWrite(written));
    EXPECT_TRUE(written.str().empty());
}

// A stream buffer whose reads throw what `vThrow` throws.
template <class Throw>
class ThrowingBuffer : public std::streambuf {
public:
    explicit ThrowingBuffer(Throw vThrow) : m_vThrow(vThrow) {}

protected:
    // The class never sets up a get area, so a request for characters, single or in bulk, ends up
    // here through the defaults of std::streambuf. Those defaults also refuse to seek, so the
    // stream tells no size. The return value serves the signature, as the callables used below do
    // not return.
    int_type underflow() override {
        m_vThrow();
        return traits_type::eof();
    }

private:
    Throw m_vThrow;
};

TEST(XmlDocumentFault, StreamsThatThrowAreUnreadable) {
    // Generic because each throwing lambda has a type of its own, from which the buffer's template
    // argument is deduced. The expectations inside require that the exception does not leave
    // boRead and that the node stays empty.
    const auto faultFrom = [](auto vThrow) {
        ThrowingBuffer buffer(vThrow);
        std::istream stream(&buffer);
        Node tree;
        XmlDocument document(tree);
        EXPECT_FALSE(document.boRead(stream));
        EXPECT_TRUE(tree == Node());
        return document.faultGet();
    };
    EXPECT_EQ(faultFrom([] { throw std::runtime_error("disk gone"); }),
              (Fault{"cannot be read", 0, 0}));
    // Running out of memory keeps a reason of its own; another exception from the stream counts as
    // a failure to read. Neither has a place in the text, hence 0:0.
    EXPECT_EQ(faultFrom([] { throw std::bad_alloc(); }), (Fault{"out of memory", 0, 0}));
}

TEST(XmlDocumentFault, AFolderReadsAsUnreadable) {
    const fs::path folder =
        fs::temp_directory_path() / ("qel-xml-folder-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // On Linux a folder can be opened for reading and fails only when bytes are asked for, so a
    // successful open says nothing about whether the stream can be read.
    std::ifstream stream(folder, std::ios::binary);
    Node tree;
    XmlDocument document(tree);
    EXPECT_FALSE(document.boRead(stream));
    EXPECT_EQ(document.faultGet(), (Fault{"cannot be read", 0, 0}));
    fs::remove_all(folder);
}

TEST(XmlDocumentFault, ReaderTakesDocumentsUpToTheLimitExactly) {
    Node tree(Item("r", std::string(1000, 'n'), ""));
    const std::string sDocument = sWrite(tree);
    const std::uint64_t iSize = sDocument.size();
    for (const bool boSeekable : {true, false}) {
        // The limit is inclusive: a document of exactly iLimit bytes is read, one byte more is
        // refused. The limit 0 refuses any document that is not empty.
        for (const std::uint64_t iLimit : {iSize, iSize - 1, std::uint64_t{0}}) {
            std::istringstream seekable(sDocument);
            test::TrickleBuffer trickle(sDocument, 7);
            std::istream pipe(&trickle);
            Node read;
            Fault fault;
            // Streams that can tell their size and streams that cannot must give the same answer.
            // Both are built anew on every turn, since a read consumes them, and the conditional
            // yields a reference to the common base istream without a copy.
            const bool boOk = xml::boStreamRead(boSeekable ? seekable : pipe, read, fault, iLimit);
            EXPECT_EQ(boOk, iLimit == iSize) << boSeekable << " " << iLimit;
            if (iLimit != iSize) {
                // A limit this small is named in bytes, while the full one appears as "256 MiB" in
                // the tests above.
                EXPECT_EQ(
                    fault,
                    (Fault{"larger than the limit of " + std::to_string(iLimit) + " bytes", 0, 0}));
                EXPECT_TRUE(read == Node());
            }
        }
    }
}

// A document past the limit never reaches a file: one that may pass it (every byte escaped at
// most) goes to a file, an atomic write or a lock in blocks as it is made, and is thrown away
// once it passes, also from a lock whose holder releases it without looking at the answer; any
// other stream gets nothing of it.
TEST(XmlDocumentFault, WritersRefuseDocumentsPastTheLimitAndWriteNothing) {
    // Fields that escape to six bytes each, so that the size depends on the content, and a
    // document of a few blocks.
    Node tree(Item("r", std::string(30000, '"'), "plain"));
    tree.nodeAdd(Node(Item("a", "\0\0\0"s, "")));
    const std::string sDocument = sWrite(tree);
    const std::uint64_t iSize = sDocument.size();
    ASSERT_GT(iSize, 2 * 64 * 1024);
    const fs::path folder =
        fs::temp_directory_path() / ("qel-xml-limit-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "level.xml";
    // Puts known content back before each way of writing, because a document that fitted has
    // replaced it. Finding "old" afterwards proves that a refused write left the file as it was.
    const auto vOldWrite = [&file] {
        std::ofstream old(file, std::ios::binary | std::ios::trunc);
        old << "old";
    };
    // Reads the whole file; the empty braces become the default-constructed iterator that marks
    // the end of the stream.
    const auto sContent = [&file] {
        std::ifstream written(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(written), {});
    };
    // Lists everything in the folder, so that a temporary file left behind by a finished or
    // refused write makes the comparison fail.
    const auto names = [&folder] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    };
    // The limits cover ample room, an exact fit, one byte too few, a refusal after a good part has
    // been made, and one that hardly holds the start of the document. With iSize / 2, at least
    // 90000 bytes have to be produced before the limit is passed, so blocks may already have gone
    // out and must be thrown away.
    for (const std::uint64_t iLimit :
         {iSize * 10, iSize, iSize - 1, iSize / 2, std::uint64_t{10}}) {
        vOldWrite();
        const bool boFits = iLimit >= iSize;
        std::ostringstream stream;
        EXPECT_EQ(xml::boDocumentWrite(tree, stream, iLimit), boFits) << iLimit;
        // A plain stream cannot take back what it was given, so a refused document must leave it
        // with nothing, not with a truncated beginning.
        EXPECT_EQ(stream.str(), boFits ? sDocument : "") << iLimit;
        EXPECT_EQ(xml::boDocumentWrite(tree, file.string(), iLimit), boFits) << iLimit;
        EXPECT_EQ(sContent(), boFits ? sDocument : "old") << iLimit;
        EXPECT_EQ(names(), std::set<std::string>{"level.xml"}) << iLimit;

        vOldWrite();
        {
            // The inner scope matters: the write object has to be destroyed before the folder is
            // listed, so that anything it keeps there is gone by then.
            std::unique_ptr<utilities::AtomicWrite> pWrite =
                utilities::fileSystemDefault().writeBegin(file);
            ASSERT_NE(pWrite, nullptr);
            EXPECT_EQ(xml::boDocumentWrite(tree, *pWrite, iLimit), boFits) << iLimit;
            // boReplace is called only if the document fitted, thanks to the short circuit. After
            // a refusal the object is simply dropped, and the old content has to survive that.
            EXPECT_TRUE(!boFits || pWrite->boReplace()) << iLimit;
        }
        EXPECT_EQ(sContent(), boFits ? sDocument : "old") << iLimit;
        EXPECT_EQ(names(), std::set<std::string>{"level.xml"}) << iLimit;

        vOldWrite();
        {
            // Nothing here commits the write explicitly. The lock is released at the end of the
            // scope, and only after that is the file compared, so the release itself must put a
            // complete document in place or keep the old content after a refusal.
            std::unique_ptr<utilities::FileLock> pLock =
                utilities::FileLock::tryLock(file, true, utilities::FileLock::iWrite);
            ASSERT_NE(pLock, nullptr);
            EXPECT_EQ(xml::boDocumentWrite(tree, *pLock, iLimit), boFits) << iLimit;
        }
        EXPECT_EQ(sContent(), boFits ? sDocument : "old") << iLimit;
        // The lock's own file is expected to remain after the release. It is removed by hand next,
        // or the following turn would find it in the listing where only level.xml may be.
        EXPECT_EQ(names(), (std::set<std::string>{"level.xml", "level.xml.lock"})) << iLimit;
        fs::remove(utilities::FileLock::lockPathOf(file));
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace qel::definition
