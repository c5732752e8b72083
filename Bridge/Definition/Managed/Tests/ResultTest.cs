using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using Xunit;

namespace qel.bridge.definition.tests
{
    // The answering edits and the release that reports, through the facade: every failure kind
    // reaches the caller as its value, and a save that fails leaves the document whole.
    public class ResultTest : AdminFixture
    {
        private readonly string m_sId;

        public ResultTest()
        {
            m_sId = Levels.sIdNew();
            Levels.vSysWrite(m_sId, "a");
        }

        public static readonly TheoryData<string, EditResult, string> s_edits =
            new TheoryData<string, EditResult, string> {
                {"set", EditResult.iDone, "Done"},
                {"set below an unknown parent", EditResult.iParentNotFound,
                 "Parent node wasn't found"},
                {"set at an unlocked level", EditResult.iNotLocked, "Not locked at desired level"},
                {"set at the system level", EditResult.iSystemLevel,
                 "You are not supposed to do changes at sys level."},
                {"set below another parent", EditResult.iBelowOtherParent,
                 "Item id already exists below another parent"},
                {"set an empty id", EditResult.iIllegalItemId, "Illegal item id"},
                {"remove an unknown item", EditResult.iItemNotFound,
                 "Item wasn't found at given level"},
                {"create another definition", EditResult.iIllegalDefinitionId,
                 "Illegal definition id"},
            };

        private EditResult editRun(WriteAccess access, string sEdit)
        {
            switch (sEdit)
            {
                case "set":
                    return access.itemSet(m_sId, Levels.item("n"), Level.iUser);
                case "set below an unknown parent":
                    return access.itemSet("zz", Levels.item("n"), Level.iUser);
                case "set at an unlocked level":
                    return access.itemSet(m_sId, Levels.item("n"), Level.iProject);
                case "set at the system level":
                    return access.itemSet(m_sId, Levels.item("n"), Level.iSys);
                case "set below another parent":
                    return access.itemSet(m_sId, Levels.item("b1"), Level.iUser);
                case "set an empty id":
                    return access.itemSet(m_sId, new Item("", "x", "y"), Level.iUser);
                case "remove an unknown item":
                    return access.itemRemove("zz", Level.iUser);
                default:
                    return access.createDefinition(new Node(Levels.item("other")), Level.iUser);
            }
        }

        [Theory]
        [MemberData(nameof(s_edits))]
        public void EveryEditSaysWhatItDid(string sEdit, EditResult expected, string sText)
        {
            using (WriteAccess access = m_admin.writeAccessGet(m_sId))
            {
                Assert.True(access.boLock(Level.iUser));
                Assert.Equal(EditResult.iDone, access.itemSet(m_sId, Levels.item("b"), Level.iUser));
                Assert.Equal(EditResult.iDone, access.itemSet("b", Levels.item("b1"), Level.iUser));

                Assert.Equal(expected, editRun(access, sEdit));
                Assert.Equal(sText, ResultText.sEditGet(expected));
                Assert.Equal(expected == EditResult.iDone, access.itemGet("n") != null);
                Assert.NotNull(access.itemGet("b1"));
                Assert.True(access.boRelease());
            }
        }

        [Fact]
        public void CreationSaysWhyItWasRefused()
        {
            var node = new Node(Levels.item(Levels.sIdNew()));
            Assert.Equal(EditResult.iSystemLevel, m_admin.definitionCreate(node, Level.iSys));
            Assert.Equal(EditResult.iIllegalDefinitionId,
                         m_admin.definitionCreate(new Node(Levels.item("a/b")), Level.iUser));
            Assert.Equal(EditResult.iDone, m_admin.definitionCreate(node, Level.iUser));
        }

        [Fact]
        public void ReleaseTellsPerLevelAndReleasesTheHandle()
        {
            WriteAccess access = m_admin.writeAccessGet(m_sId);
            Assert.Equal(SaveOutcome.iNotLocked, access.saveOutcomeGet(Level.iUser));
            Assert.True(access.boLock(Level.iUser));
            Assert.Equal(EditResult.iDone, access.itemSet(m_sId, Levels.item("u"), Level.iUser));

            Assert.True(access.boRelease());
            Assert.Equal(SaveOutcome.iSaved, access.saveOutcomeGet(Level.iUser));
            Assert.Equal(SaveOutcome.iNotLocked, access.saveOutcomeGet(Level.iProject));
            Assert.Equal(new List<string> {"u"}, Levels.itemIdsRead(Level.iUser, m_sId));
            Assert.Throws<ObjectDisposedException>(() => access.boRelease());
            access.Dispose();
            Assert.Equal("saved", ResultText.sSaveGet(SaveOutcome.iSaved));
        }

        [Fact(Skip = Levels.sNoReadOnlyFolders, SkipType = typeof(Levels),
              SkipWhen = nameof(Levels.boOnWindows))]
        public void ASaveIntoAFolderThatRefusesFilesIsToldAndTheDocumentStaysWhole()
        {
            using (WriteAccess first = m_admin.writeAccessGet(m_sId))
            {
                Assert.True(first.boLock(Level.iUser));
                Assert.True(first.boRelease());
            }
            List<string>? before = Levels.itemIdsRead(Level.iUser, m_sId);
            WriteAccess access = m_admin.writeAccessGet(m_sId);
            Assert.True(access.boLock(Level.iUser));
            Assert.Equal(EditResult.iDone, access.itemSet(m_sId, Levels.item("u"), Level.iUser));
            bool boSaved;
            using (Levels.readOnlyMake(Levels.folder(Level.iUser)))
            {
                boSaved = access.boRelease();
            }
            Assert.False(boSaved);
            Assert.Equal(SaveOutcome.iWriteFailed, access.saveOutcomeGet(Level.iUser));
            Assert.Equal("the document could not be written; it keeps its previous content",
                         ResultText.sSaveGet(SaveOutcome.iWriteFailed));
            Assert.Equal(before, Levels.itemIdsRead(Level.iUser, m_sId));

            // The release gave the handle up, and with it the edit that was not saved: the next
            // writer does not write it behind the caller's back.
            Assert.Null(m_admin.itemGet(m_sId, "u"));
            using (WriteAccess next = m_admin.writeAccessGet(m_sId))
            {
                Assert.True(next.boLock(Level.iUser));
                Assert.True(next.boRelease());
            }
            Assert.Equal(before, Levels.itemIdsRead(Level.iUser, m_sId));
        }

        [Fact]
        public void EveryValueHasItsOwnText()
        {
            var texts = new HashSet<string>();
            foreach (EditResult result in Enum.GetValues(typeof(EditResult)))
            {
                Assert.True(texts.Add(ResultText.sEditGet(result)), result.ToString());
            }
            Assert.Throws<ArgumentException>(() => ResultText.sEditGet((EditResult)99));
            foreach (SaveOutcome outcome in Enum.GetValues(typeof(SaveOutcome)))
            {
                Assert.True(texts.Add(ResultText.sSaveGet(outcome)), outcome.ToString());
            }
        }
    }
}
