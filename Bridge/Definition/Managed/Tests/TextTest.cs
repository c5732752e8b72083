using System;
using System.IO;
using System.Runtime.InteropServices;
using NUnit.Framework;

namespace qel.bridge.definition.tests
{
    [TestFixture]
    public class TextTest : AdminFixture
    {
        // Sent as name and description, read back through each way out of the native side.
        [TestCase("", "")]
        [TestCase("\u20AC", "\u20AC")]
        [TestCase("a\0b", "a\0b")]
        [TestCase("\0", "\0")]
        [TestCase("\uD83D\uDE00 ok", "\uD83D\uDE00 ok")]
        [TestCase("x\uD800y", "x\uFFFDy")]
        [TestCase("\uDC00", "\uFFFD")]
        public void TextSurvivesBothDirections(string sSent, string sBack)
        {
            string sId = Levels.sIdNew();
            var tree = new Node(Levels.item(sId));
            tree.vNodeAdd(new Item("t", sSent, sSent));
            m_admin.vDefinitionCreate(tree, Level.iProject);

            Item viaItemGet = m_admin.itemGet(sId, "t");
            Item viaItemsGet = m_admin.itemsGet(sId, new[] {"t"})[0];
            Item viaWriteAccess;
            using (WriteAccess access = m_admin.writeAccessGet(sId))
            {
                viaWriteAccess = access.itemGet("t");
            }
            foreach (Item item in new[] {viaItemGet, viaItemsGet, viaWriteAccess})
            {
                Assert.AreEqual(sBack, item.sName);
                Assert.AreEqual(sBack, item.sDescription);
            }
        }

        [Test]
        public void EuroSignIsThreeUtf8BytesNativelyAndOneCodeUnitBack()
        {
            string sId = Levels.sIdNew();
            var tree = new Node(Levels.item(sId));
            tree.vNodeAdd(new Item("\u20AC", "\u20AC", ""));
            m_admin.vDefinitionCreate(tree, Level.iProject);

            byte[] document = File.ReadAllBytes(Levels.document(Level.iProject, sId));
            string sBytes = new string(Array.ConvertAll(document, b => (char)b));
            StringAssert.Contains("name=\"\u00E2\u0082\u00AC\"", sBytes);
            Item item = m_admin.itemGet(sId, "\u20AC");
            Assert.AreEqual(1, item.sName.Length);
            Assert.AreEqual('\u20AC', item.sName[0]);
        }

        [Test]
        public void ItemRefusesNullTexts()
        {
            foreach (Func<Item> make in new Func<Item>[] {
                         () => new Item(null, "", ""),
                         () => new Item("", null, ""),
                         () => new Item("", "", null),
                     })
            {
                var error = Assert.Throws<ArgumentNullException>(() => make());
                Assert.AreEqual("NULLPTR is not supported for this conversion.", error.Message);
            }
        }

        [Test]
        public unsafe void TextBeyondIntMaxIsRefusedBeforeItIsRead()
        {
            var error = Assert.Throws<ArgumentOutOfRangeException>(
                () => Text.stringMake(null, (long)int.MaxValue + 1));
            Assert.AreEqual("Size of string exceeds INT_MAX.", error.Message);
        }

        [Test]
        public void NativeFailureRaisesWithTheNativeMessage()
        {
            int boLocked;
            int iStatus = Native.qelWriteAccessLock(IntPtr.Zero, (int)Level.iUser, out boLocked);
            var error = Assert.Throws<ArgumentException>(() => Native.vCheck(iStatus));
            Assert.AreEqual("Null handle or out pointer given", error.Message);
            Assert.Throws<ArgumentException>(() => new WriteAccess(IntPtr.Zero));
        }
    }
}
