/*
 * Merges small item models and compares the text that comes out with the document of an expected
 * model. Each test builds a base, our side and their side, sends them through merged(), and reads
 * the clean flag, the optional text and the conflict marks from the result. Conflicts are checked
 * by the reasons in the marks, and mostly also by cutting the text down to one side and looking at
 * what is left. The random tests draw from seeded generators; the second one plants a conflict in
 * a pair that was generated to merge cleanly.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Tools/MergeModel.h"
#include "tools/qeldef/ConflictText.h"
#include "tools/qeldef/ItemTable.h"
#include "tools/qeldef/MergeDocument.h"

// The three-way merge by item id, in-process: tables of clean merges and of true conflicts, and
// random pairs of edit sequences against the result they mean.
namespace qel::test {
namespace {

// The model has to be one that gives a table, because the library's answer is dereferenced without
// a test. The prefix qeldef:: calls the library's function and not this one of the same name. The
// call needs sTwin, but nothing here reads it.
qeldef::ItemTable tableOf(const Model& model) {
    std::string sTwin;
    return *qeldef::tableOf(treeBuild(model), sTwin);
}

// The order of the arguments matters: the markers and reasons name the sides, so swapping ours and
// theirs changes the text of a conflict.
qeldef::MergedDocument merged(const Model& base, const Model& ours, const Model& theirs) {
    return qeldef::mergedDocumentGet(tableOf(base), tableOf(ours), tableOf(theirs));
}

// Models are written as items separated by semicolons: "a=A|x" is item a with the name A and the
// description x, and "#=Lib" sets the definition's own name. Only the direct parent stands before
// the slash, so a chain of three is "a=A; a/b=B; b/c=C". An empty string is a definition without
// items.
struct CleanCase {
    const char* szName;
    const char* szBase;
    const char* szOurs;
    const char* szTheirs;
    const char* szResult;
};

// Edits combine when they touch different items, or different fields of one item, and also when
// both sides made the same edit. In "a child moved out on the removing side", ours drops p but has
// moved c to the top, so their new name C2 still finds its item and the result is "c=C2".
TEST(MergeTest, ChangesOfDifferentItemsCombine) {
    const std::vector<CleanCase> cases{
        {"names of two items", "a=A; b=B", "a=A1; b=B", "a=A; b=B1", "a=A1; b=B1"},
        {"name and description of one item", "a=A|x", "a=A1|x", "a=A|y", "a=A1|y"},
        {"one change made on both sides", "a=A", "a=A1", "a=A1", "a=A1"},
        {"additions beside each other", "a=A", "a=A; a/a1=X", "a=A; a/a2=Y", "a=A; a/a1=X; a/a2=Y"},
        {"the first child of a leaf and a neighbour's rename", "a=A; b=B", "a=A; a/n=N; b=B",
         "a=A; b=B2", "a=A; a/n=N; b=B2"},
        {"one new item added alike on both sides", "", "n=N", "n=N", "n=N"},
        {"a removal beside a change", "a=A; b=B", "b=B", "a=A; b=B2", "b=B2"},
        {"a subtree removed, a child of it removed too", "a=A; a/b=B", "", "a=A", ""},
        {"a child moved out on the removing side", "p=P; p/c=C", "p=P; p/c=C2", "c=C", "c=C2"},
        {"a move beside a rename of the new parent", "p=P; c=C", "p=P; p/c=C", "p=P2; c=C",
         "p=P2; p/c=C"},
        {"moves of two items into each other's old places", "p=P; q=Q; p/a=A; q/b=B",
         "p=P; q=Q; q/a=A; q/b=B", "p=P; q=Q; p/a=A; p/b=B", "p=P; q=Q; q/a=A; p/b=B"},
        {"the definition's name and an item", "#=Lib; a=A", "#=Lib2; a=A", "#=Lib; a=A1",
         "#=Lib2; a=A1"},
        {"a rename and a change of the item and below it", "p=P; p/a=A; a/c=C", "p=P; p/b=A; b/c=C",
         "p=P; p/a=A2; a/c=C; c/n=N", "p=P; p/b=A2; b/c=C; c/n=N"},
        {"one rename made on both sides", "p=P; p/a=A; a/c=C", "p=P; p/b=A; b/c=C",
         "p=P; p/b=A; b/c=C2", "p=P; p/b=A; b/c=C2"},
        {"a rename, and the item removed and its new id added on the other side", "p=P; p/a=A",
         "p=P; p/b=A", "p=P; p/b=A; p/c=A", "p=P; p/b=A; p/c=A"},
        {"a rename and a move of the item", "p=P; q=Q; p/a=A", "p=P; q=Q; p/b=A", "p=P; q=Q; q/a=A",
         "p=P; q=Q; q/b=A"},
    };
    for (const CleanCase& test : cases) {
        SCOPED_TRACE(test.szName);
        const qeldef::MergedDocument document =
            merged(modelParse(test.szBase), modelParse(test.szOurs), modelParse(test.szTheirs));
        // This check only records a failure, so the text below is still compared and the output
        // shows what the merge gave.
        EXPECT_TRUE(document.boClean);
        // It has to be an ASSERT because the next line dereferences the text. A failure leaves the
        // whole test, so later cases of the table do not run.
        ASSERT_TRUE(document.text);
        // The comparison covers the whole text, so the order of the items and the indentation
        // count as much as the values.
        EXPECT_EQ(*document.text, sDocumentOf(modelParse(test.szResult)));
    }
}

struct ConflictCase {
    const char* szName;
    const char* szBase;
    const char* szOurs;
    const char* szTheirs;
    // What the marker of the place of conflict says.
    const char* szReason;
};

// The reason names the item where the sides collide, which need not be the item that was removed.
// When ours drops a with everything below it and theirs renames c, two levels down, the conflict
// is reported for 'c' and not for 'a'.
TEST(MergeTest, TrueConflictsAreMarkedWithBothVersions) {
    const std::vector<ConflictCase> cases{
        {"a name changed on both sides", "a=A; b=B", "a=A1; b=B", "a=A2; b=B",
         "'a': the name was changed on both sides"},
        {"a description changed on both sides", "a=A|x", "a=A|y", "a=A|z",
         "'a': the description was changed on both sides"},
        {"moves below different parents", "p=P; q=Q; a=A", "p=P; q=Q; p/a=A", "p=P; q=Q; q/a=A",
         "'a': moved below different parents on both sides"},
        {"removed on ours, changed on theirs", "a=A; b=B", "b=B", "a=A2; b=B",
         "'a': removed on ours side, and its names changed on theirs"},
        {"removed on theirs, changed on ours", "a=A; b=B", "a=A|d; b=B", "b=B",
         "'a': removed on theirs side, and its descriptions changed on ours"},
        {"removed on one side, given a child on the other", "a=A; b=B", "b=B", "a=A; a/n=N; b=B",
         "'a': removed on ours side, and given the item 'n' below it on theirs"},
        {"a subtree removed, an item deep in it changed", "a=A; a/b=B; b/c=C", "",
         "a=A; a/b=B; b/c=C2", "'c': removed on ours side, and its names changed on theirs"},
        {"a subtree removed, an item moved into it", "a=A; a/b=B; m=M", "m=M", "a=A; a/b=B; b/m=M",
         "'b': removed on ours side, and given the item 'm' below it on theirs"},
        {"one id added on both sides with different names", "a=A", "a=A; n=N1", "a=A; n=N2",
         "'n': added on both sides, with different names"},
        {"one id added on both sides below different parents", "p=P", "p=P; n=N", "p=P; p/n=N",
         "'n': added on both sides, with different parents"},
        {"moves that put two items below each other", "a=A; b=B", "b/a=A; b=B", "a=A; a/b=B",
         "moved on both sides so that it would stand below itself"},
        {"the definition's name changed on both sides", "#=Lib; a=A", "#=L1; a=A", "#=L2; a=A",
         "the definition's name was changed on both sides"},
    };
    for (const ConflictCase& test : cases) {
        SCOPED_TRACE(test.szName);
        const Model ours = modelParse(test.szOurs);
        const Model theirs = modelParse(test.szTheirs);
        const qeldef::MergedDocument document = merged(modelParse(test.szBase), ours, theirs);
        EXPECT_FALSE(document.boClean);
        ASSERT_TRUE(document.text);
        // Without a mark the search below would fail too, but with less to go on; this stops first
        // and prints the merged text.
        ASSERT_FALSE(document.marks.empty()) << *document.text;
        // The reasons of all marks go into one string, each closed by a newline, so a case need
        // not know which mark carries its reason.
        std::string sReasons;
        for (const qeldef::ConflictMark& mark : document.marks) {
            sReasons += mark.sReasons + "\n";
        }
        // A substring is enough here, so further reasons may stand beside the expected one. The
        // table with SidesCase is stricter and compares all reasons as a whole.
        EXPECT_NE(sReasons.find(test.szReason), std::string::npos) << *document.text;
        // Each side's lines alone make a whole document: the markers stand around whole elements,
        // and nothing of either side is lost.
        const std::optional<Node> oursTree = treeRead(sResolved(*document.text, true));
        const std::optional<Node> theirsTree = treeRead(sResolved(*document.text, false));
        ASSERT_TRUE(oursTree) << *document.text;
        ASSERT_TRUE(theirsTree) << *document.text;
        // Both sides being readable is not enough: if the two halves of a conflict held the same
        // content, one side's version would be lost and only this line would notice.
        EXPECT_NE(*oursTree, *theirsTree);
    }
}

// Only the name of a is in conflict, yet the element is repeated with its children so that either
// half can be taken alone. Their change of c from C to C2 has no rival on our side, so it is
// merged first and appears in both halves, although ours still had C.
TEST(MergeTest, ConflictMarkersHoldWholeElementsOfItemsWithChildren) {
    // `a` keeps its children: the place of conflict holds its whole element on both sides.
    const Model base = modelParse("a=A; a/b=B; a/c=C; d=D");
    const qeldef::MergedDocument document =
        merged(base, modelParse("a=A1; a/b=B; a/c=C; d=D"), modelParse("a=A2; a/b=B; a/c=C2; d=D"));
    ASSERT_TRUE(document.text);
    EXPECT_EQ(*document.text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<definition id=\"lib\" name=\"Library\" description=\"\">\n"
              "<<<<<<< ours: 'a': the name was changed on both sides\n"
              "  <item id=\"a\" name=\"A1\" description=\"\">\n"
              "    <item id=\"b\" name=\"B\" description=\"\"/>\n"
              "    <item id=\"c\" name=\"C2\" description=\"\"/>\n"
              "  </item>\n"
              "=======\n"
              "  <item id=\"a\" name=\"A2\" description=\"\">\n"
              "    <item id=\"b\" name=\"B\" description=\"\"/>\n"
              "    <item id=\"c\" name=\"C2\" description=\"\"/>\n"
              "  </item>\n"
              ">>>>>>> theirs\n"
              "  <item id=\"d\" name=\"D\" description=\"\"/>\n"
              "</definition>\n");
    ASSERT_EQ(document.marks.size(), 1U);
    EXPECT_EQ(document.marks[0].iLine, 3U);

    // The definition's own fields: the root's start tag alone.
    const qeldef::MergedDocument root =
        merged(modelParse("#=Lib; a=A"), modelParse("#=L1; a=A"), modelParse("#=L2; a=A"));
    ASSERT_TRUE(root.text);
    // The items and the end tag stand once, below the markers, and serve both start tags.
    // Enclosing the whole root instead would pull every item into a conflict that concerns only
    // the name.
    EXPECT_EQ(*root.text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<<<<<<< ours: the definition's name was changed on both sides\n"
              "<definition id=\"lib\" name=\"L1\" description=\"\">\n"
              "=======\n"
              "<definition id=\"lib\" name=\"L2\" description=\"\">\n"
              ">>>>>>> theirs\n"
              "  <item id=\"a\" name=\"A\" description=\"\"/>\n"
              "</definition>\n");
}

struct SidesCase {
    const char* szName;
    const char* szBase;
    const char* szOurs;
    const char* szTheirs;
    // The complete reasons of all marks, joined by newlines without one at the end. They are
    // compared for equality, so a reason too many fails the case.
    const char* szReasons;
    // The document with every conflict decided for our side, and for theirs.
    const char* szOursTaken;
    const char* szTheirsTaken;
};

// Choosing a side decides only what is in conflict; edits without a rival survive in both choices.
// In the first case ours renames a to b, theirs renames it to d and changes c to C2, so even our
// choice reads "p=P; p/b=A; b/c=C2". In the last case ours removed c and theirs left it alone, so
// c is missing from both choices.
TEST(MergeTest, EachSideOfAConflictKeepsThatSidesItemWithWhatIsBelowIt) {
    const std::vector<SidesCase> cases{
        {"renamed to different ids", "p=P; p/a=A; a/c=C", "p=P; p/b=A; b/c=C", "p=P; p/d=A; d/c=C2",
         "'a': renamed to 'b' on ours side and to 'd' on theirs side", "p=P; p/b=A; b/c=C2",
         "p=P; p/d=A; d/c=C2"},
        {"renamed on ours, removed on theirs", "p=P; p/a=A; a/c=C", "p=P; p/b=A; b/c=C", "p=P",
         "'a': removed on theirs side, and renamed to 'b' on ours", "p=P; p/b=A; b/c=C", "p=P"},
        {"removed on ours, renamed on theirs", "a=A; a/c=C; z=Z", "z=Z", "b=A; b/c=C; z=Z",
         "'a': removed on ours side, and renamed to 'b' on theirs", "z=Z", "b=A; b/c=C; z=Z"},
        {"removed on theirs with what is below, changed on ours", "a=A; a/c=C; c/d=D",
         "a=A1; a/c=C; c/d=D", "", "'a': removed on theirs side, and its names changed on ours",
         "a=A1; a/c=C; c/d=D", ""},
        {"renamed to an id that the other side gives another item", "a=A; a/c=C; z=Z",
         "b=A; b/c=C; z=Z", "a=A; a/c=C; b=B; b/d=D; z=Z",
         "'a': renamed to 'b' on ours side, an id that theirs side gives another item",
         "b=A; b/c=C; z=Z", "a=A; a/c=C; b=B; b/d=D; z=Z"},
        {"what one side removed below an item stays removed", "a=A; a/c=C", "a=A1", "a=A2; a/c=C",
         "'a': the name was changed on both sides", "a=A1", "a=A2"},
    };
    for (const SidesCase& test : cases) {
        SCOPED_TRACE(test.szName);
        const qeldef::MergedDocument document =
            merged(modelParse(test.szBase), modelParse(test.szOurs), modelParse(test.szTheirs));
        EXPECT_FALSE(document.boClean);
        ASSERT_TRUE(document.text);
        std::string sReasons;
        for (const qeldef::ConflictMark& mark : document.marks) {
            // The newline goes in front of every reason but the first, which leaves none at the
            // end to spoil the comparison.
            sReasons += (sReasons.empty() ? "" : "\n") + mark.sReasons;
        }
        EXPECT_EQ(sReasons, test.szReasons) << *document.text;
        // The text left after taking one side must equal a freshly written document, so a stray
        // marker line or a wrong indentation fails here as well.
        EXPECT_EQ(sResolved(*document.text, true), sDocumentOf(modelParse(test.szOursTaken)))
            << *document.text;
        EXPECT_EQ(sResolved(*document.text, false), sDocumentOf(modelParse(test.szTheirsTaken)))
            << *document.text;
    }
}

TEST(MergeTest, FieldsOutsidePlainTextKeepTheirForm) {
    // Bytes that are not XML text go as base64, and come back so from the merge.
    Model base = modelParse("a=A; b=B");
    // The length 4 is needed: built from the literal alone, the string would end before the NUL
    // byte. The four bytes n, u, l and NUL give the base64 text "bnVsAA==" that the last check
    // looks for.
    base.items["a"].sDescription = std::string("nul\0", 4);
    Model ours = base;
    // XML 1.0 does not allow the character U+0001, even escaped. The byte 0xff set on the other
    // side fails for another reason: it never occurs in UTF-8.
    ours.items["b"].sName = "B\x01";
    Model theirs = base;
    theirs.items["a"].sName = "A\xff";
    Model result = base;
    result.items["b"].sName = "B\x01";
    result.items["a"].sName = "A\xff";
    const qeldef::MergedDocument document = merged(base, ours, theirs);
    ASSERT_TRUE(document.text);
    EXPECT_EQ(*document.text, sDocumentOf(result));
    EXPECT_NE(document.text->find("name_b64="), std::string::npos);
    EXPECT_NE(document.text->find("description_b64=\"bnVsAA==\""), std::string::npos);
}

// The failures are counted and checked once per number of edits, so a broken rule shows as a rate
// out of 1000 pairs and not as a flood of messages.
TEST(MergeTest, RandomEditsOfDifferentItemsMergeCleanToWhatTheyMean) {
    // The seed is fixed so that a failing run can be repeated. The generator is shared by all
    // rounds, so changing the list of edit counts also changes the pairs of the rounds after it.
    std::mt19937 random(20261225);
    for (const int iEdits : {1, 3, 8}) {
        int iConflicts = 0;
        int iWrong = 0;
        for (int iPair = 0; iPair < 1000; ++iPair) {
            const RandomPair pair = pairRandom(iEdits, random);
            const qeldef::MergedDocument document = merged(pair.base, pair.ours, pair.theirs);
            iConflicts += document.boClean ? 0 : 1;
            // Only clean merges can be counted as wrong, so a pair never adds to both counters.
            // The optional is compared directly: a clean result without text differs from any
            // string and counts as wrong.
            iWrong += document.boClean && document.text != sDocumentOf(pair.expected) ? 1 : 0;
        }
        EXPECT_EQ(iConflicts, 0) << iEdits << " edits per side";
        EXPECT_EQ(iWrong, 0) << iEdits << " edits per side";
    }
}

// A leaf that both sides hold, as a random pick; none when there is no such item.
std::optional<std::string> sharedLeaf(const RandomPair& pair, std::mt19937& random) {
    std::vector<std::string> leaves;
    for (const auto& [sId, item] : pair.base.items) {
        // The item must have kept its id on both sides and have no children there, so that a test
        // can erase or move it without leaving items below a missing parent or making a cycle. It
        // may have had children in the base.
        if (pair.ours.items.contains(sId) && pair.theirs.items.contains(sId) &&
            !pair.ours.boHasChildren(sId) && !pair.theirs.boHasChildren(sId)) {
            leaves.push_back(sId);
        }
    }
    if (leaves.empty()) {
        return std::nullopt;
    }
    // Both bounds of the distribution are inclusive, hence size() - 1. The list must not be empty
    // at this point, or the subtraction would wrap around to the largest value.
    return leaves[std::uniform_int_distribution<std::size_t>(0, leaves.size() - 1)(random)];
}

// Starts from a random pair, then makes both sides touch one shared leaf in one of eight ways and
// expects the reason that belongs to it. The expected model of the pair no longer applies after
// that, so only the reasons and the form of the text are checked.
TEST(MergeTest, RandomPairsThatTouchOneItemGiveTheConflictOfTheRules) {
    std::mt19937 random(1912);
    int iPairs = 0;
    // Only pairs that reach the end of the switch count. A skipped pair leaves iPairs as it was,
    // so the same kind is tried again with a new pair, and 1000 rounds give each of the eight
    // kinds exactly 125.
    while (iPairs < 1000) {
        RandomPair pair = pairRandom(1 + iPairs % 3, random);
        const std::optional<std::string> leaf = sharedLeaf(pair, random);
        if (!leaf) {
            continue;
        }
        // This refers to the copy held by leaf and not to a key inside a model, so it stays valid
        // after the item is erased below.
        const std::string& sId = *leaf;
        const std::optional<std::string> baseParent = pair.base.items.at(sId).parent;
        // Two parents that both sides hold, other than the item and its parent in the base.
        std::vector<std::string> parents;
        for (const auto& [sOther, item] : pair.ours.items) {
            // An item at the top of the base has no parent, and an empty optional differs from
            // every id, so then no candidate is lost to the last condition.
            if (sOther != sId && pair.theirs.items.contains(sOther) && sOther != baseParent) {
                parents.push_back(sOther);
            }
        }
        const int iKind = iPairs % 8;
        // The item's fields and place as the base has them on both sides, its parent known by
        // the id that a rename gave it.
        const auto boAsInBase = [&pair, &sId](const Model& side) {
            // Without this translation a renamed parent would look like a move: if p became q, an
            // untouched child has the parent p in the base and q on the side. The side must still
            // hold the item, since at() throws for an unknown id.
            ModelItem base = pair.base.items.at(sId);
            if (const auto it = base.parent ? pair.renames.find(*base.parent) : pair.renames.end();
                it != pair.renames.end()) {
                base.parent = it->second;
            }
            return side.items.at(sId) == base;
        };
        std::string sReason;
        switch (iKind) {
            case 0:
                // The two values have to differ, since the same change on both sides merges
                // cleanly.
                pair.ours.items[sId].sName = "ours";
                pair.theirs.items[sId].sName = "theirs";
                sReason = "the name was changed on both sides";
                break;
            case 1:
                pair.ours.items[sId].sDescription = "ours";
                pair.theirs.items[sId].sDescription = "theirs";
                sReason = "the description was changed on both sides";
                break;
            case 2:
                // With two or more candidates the first and the last are different ids. The
                // continue belongs to the while loop, not to the switch, and draws a new pair.
                if (parents.size() < 2) {
                    continue;
                }
                pair.ours.items[sId].parent = parents.front();
                pair.theirs.items[sId].parent = parents.back();
                sReason = "moved below different parents on both sides";
                break;
            case 3:
                pair.ours.items.erase(sId);
                pair.theirs.items[sId].sName = "theirs";
                // The text stops before the list of changed fields, because the random edits may
                // have changed more of the item than the name set here.
                sReason = "removed on ours side, and its ";
                break;
            case 4:
                pair.ours.items[sId].sDescription = "ours";
                pair.theirs.items.erase(sId);
                sReason = "removed on theirs side, and its ";
                break;
            case 5:
                pair.ours.items.erase(sId);
                pair.theirs.items["zz-new"] = ModelItem{sId, "New", ""};
                // Their own edits may have changed the item too, which is named first.
                sReason =
                    boAsInBase(pair.theirs)
                        ? "removed on ours side, and given the item 'zz-new' below it on theirs"
                        : "removed on ours side, and its ";
                break;
            case 6:
                // A rename is seen only of an item that the side has not changed otherwise.
                if (!boAsInBase(pair.ours) || !boAsInBase(pair.theirs)) {
                    continue;
                }
                // The new ids must differ: one rename made alike on both sides is no conflict.
                vRename(pair.ours, sId, "zz-ours");
                vRename(pair.theirs, sId, "zz-theirs");
                sReason = "renamed to 'zz-ours' on ours side and to 'zz-theirs' on theirs side";
                break;
            default:
                // This has to be asked before the rename, because the check looks the item up by
                // its old id.
                if (!boAsInBase(pair.theirs)) {
                    continue;
                }
                pair.ours.items.erase(sId);
                vRename(pair.theirs, sId, "zz-theirs");
                sReason = "removed on ours side, and renamed to 'zz-theirs' on theirs";
        }
        ++iPairs;
        const qeldef::MergedDocument document = merged(pair.base, pair.ours, pair.theirs);
        // The number printed is already raised by one. For "pair 12" the counter was 11, so the
        // kind was 11 % 8 = 3 and the sides had 1 + 11 % 3 = 3 edits each.
        ASSERT_FALSE(document.boClean) << "pair " << iPairs;
        std::string sReasons;
        for (const qeldef::ConflictMark& mark : document.marks) {
            sReasons += mark.sReasons + "\n";
        }
        // Putting the item's id in front ties the reason to the chosen leaf; the same words about
        // another item would not pass.
        const std::string sNamed = "'" + sId + "': ";
        ASSERT_NE(sReasons.find(sNamed + sReason), std::string::npos) << "pair " << iPairs << "\n"
                                                                      << *document.text;
        ASSERT_TRUE(treeRead(sResolved(*document.text, true))) << *document.text;
        ASSERT_TRUE(treeRead(sResolved(*document.text, false))) << *document.text;
    }
}

}  // namespace
}  // namespace qel::test
