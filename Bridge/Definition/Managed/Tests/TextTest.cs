using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using Xunit;
using Qel.Interop;

namespace qel.bridge.definition.tests
{
    public class TextTest : AdminFixture
    {
        // Sent as name and description, read back through each way out of the native side. The
        // cases stay in memory, since a test runner's serialisation of test cases would replace
        // unpaired surrogates before the test sees them.
        public static readonly TheoryData<string, string> s_texts = new TheoryData<string, string> {
            {"", ""},
            {"\u20AC", "\u20AC"},
            {"a\0b", "a\0b"},
            {"\0", "\0"},
            {"\uD83D\uDE00 ok", "\uD83D\uDE00 ok"},
            {"x\uD800y", "x\uFFFDy"},
            {"\uDC00", "\uFFFD"},
        };

        [Theory]
        [MemberData(nameof(s_texts), DisableDiscoveryEnumeration = true)]
        public void TextSurvivesBothDirections(string sSent, string sBack)
        {
            string sId = Levels.sIdNew();
            var tree = new Node(Levels.item(sId));
            tree.vNodeAdd(new Item("t", sSent, sSent));
            m_admin.vDefinitionCreate(tree, Level.iProject);

            Item viaItemGet = m_admin.itemGet(sId, "t")!;
            Item viaItemsGet = m_admin.itemsGet(sId, new[] {"t"})[0];
            Item viaWriteAccess;
            using (WriteAccess access = m_admin.writeAccessGet(sId))
            {
                viaWriteAccess = access.itemGet("t")!;
            }
            foreach (Item item in new[] {viaItemGet, viaItemsGet, viaWriteAccess})
            {
                Assert.Equal(sBack, item.sName);
                Assert.Equal(sBack, item.sDescription);
            }
        }

        // Requested ids and the ids of the answer. An id that is not well-formed UTF-16 finds the
        // item its conversion names, and the answer carries the id as stored.
        public static readonly TheoryData<string[], string[]> s_askedIds =
            new TheoryData<string[], string[]> {
                {new[] {"x\uD800y"}, new[] {"x\uFFFDy"}},
                {new[] {"x\uD800y", "x\uFFFDy"}, new[] {"x\uFFFDy", "x\uFFFDy"}},
                {new[] {"x\uFFFDy", "x\uD800y", "a"}, new[] {"x\uFFFDy", "x\uFFFDy", "a"}},
                {new[] {"none", "a", "x\uD800y", "a"}, new[] {"a", "x\uFFFDy", "a"}},
                {new[] {"id\uD800long", "a"}, new[] {"id\uFFFDlong", "a"}},
            };

        [Theory]
        [MemberData(nameof(s_askedIds), DisableDiscoveryEnumeration = true)]
        public void ItemsGetAnswersEachIdAsStored(string[] asked, string[] answered)
        {
            string sId = Levels.sIdNew();
            var tree = new Node(Levels.item(sId));
            tree.vNodeAdd(Levels.item("a"));
            tree.vNodeAdd(Levels.item("x\uD800y"));
            tree.vNodeAdd(Levels.item("id\uD800long"));
            m_admin.vDefinitionCreate(tree, Level.iProject);

            List<Item> items = m_admin.itemsGet(sId, asked);
            Assert.Equal(answered, items.ConvertAll(item => item.sId));
            Assert.Equal(items.ConvertAll(item => "name of " + item.sId),
                         items.ConvertAll(item => item.sName));
        }

        // An answer whose id is the text asked for holds the caller's own string, each repeat
        // its own.
        [Fact]
        public void ItemsGetAnswersWithTheCallersIds()
        {
            string sId = Levels.sIdNew();
            var tree = new Node(Levels.item(sId));
            tree.vNodeAdd(Levels.item("ab"));
            m_admin.vDefinitionCreate(tree, Level.iProject);
            string[] asked = {new string('a', 1) + "b", "none", new string('a', 1) + "b"};

            List<Item> items = m_admin.itemsGet(sId, asked);
            Assert.Equal(2, items.Count);
            Assert.Same(asked[0], items[0].sId);
            Assert.Same(asked[2], items[1].sId);
        }

        [Fact]
        public void EuroSignIsThreeUtf8BytesNativelyAndOneCodeUnitBack()
        {
            string sId = Levels.sIdNew();
            var tree = new Node(Levels.item(sId));
            tree.vNodeAdd(new Item("\u20AC", "\u20AC", ""));
            m_admin.vDefinitionCreate(tree, Level.iProject);

            byte[] document = File.ReadAllBytes(Levels.document(Level.iProject, sId));
            string sBytes = new string(Array.ConvertAll(document, b => (char)b));
            Assert.Contains("name=\"\u00E2\u0082\u00AC\"", sBytes);
            Item item = m_admin.itemGet(sId, "\u20AC")!;
            Assert.Equal(1, item.sName.Length);
            Assert.Equal('\u20AC', item.sName[0]);
        }

        [Fact]
        public void ItemRefusesNullTexts()
        {
            foreach (Func<Item> make in new Func<Item>[] {
                         () => new Item(null!, "", ""),
                         () => new Item("", null!, ""),
                         () => new Item("", "", null!),
                     })
            {
                var error = Assert.Throws<ArgumentNullException>(() => make());
                Assert.Equal("NULLPTR is not supported for this conversion.", error.Message);
            }
        }

        [Fact]
        public unsafe void TextBeyondIntMaxIsRefusedBeforeItIsRead()
        {
            var error = Assert.Throws<ArgumentOutOfRangeException>(
                () => Text.stringMake(null, (long)int.MaxValue + 1));
            Assert.Equal("Size of string exceeds INT_MAX.", error.Message);
        }

        [Fact]
        public void NativeFailureRaisesWithTheNativeMessage()
        {
            int boLocked;
            int iStatus = NativeEntryPoints.qelWriteAccessLock(IntPtr.Zero, (int)Level.iUser, out boLocked);
            var error = Assert.Throws<ArgumentException>(() => Native.vCheck(iStatus));
            Assert.Equal("Null handle or out pointer given", error.Message);
            Assert.Throws<ArgumentException>(() => new WriteAccess(IntPtr.Zero));
        }
    }
}
