using System;
using System.Collections.Generic;
using System.IO;
using NUnit.Framework;

namespace qel.bridge.definition.tests
{
    [TestFixture]
    public class AdminTest : AdminFixture
    {
        [Test]
        public void ItemGetCopiesTheMergedItemOrAnswersNull()
        {
            string sId = Levels.sIdNew();
            Levels.vCreate(m_admin, sId, Level.iProject, "a", "b");

            Item a = m_admin.itemGet(sId, "a");
            Assert.AreEqual(new[] {"a", "name of a", "about a"},
                            new[] {a.sId, a.sName, a.sDescription});
            Assert.IsNull(m_admin.itemGet(sId, "x"));
            Assert.IsNull(m_admin.itemGet(Levels.sIdNew(), "a"));
        }

        [TestCase(new[] {"a", "x", "b"}, new[] {"a", "b"})]
        [TestCase(new[] {"a", "a"}, new[] {"a", "a"})]
        [TestCase(new[] {"b", "root", "a"}, new[] {"b", "root", "a"})]
        [TestCase(new string[0], new string[0])]
        public void ItemsGetKeepsRequestOrderAndRepeats(string[] requested, string[] expected)
        {
            string sId = Levels.sIdNew();
            var root = new Node(new Item("root", "the root", ""));
            root.vNodeAdd(Levels.item("a"));
            root.vNodeAdd(Levels.item("b"));
            var tree = new Node(Levels.item(sId));
            tree.vNodeAdd(root);
            m_admin.vDefinitionCreate(tree, Level.iProject);

            List<Item> items = m_admin.itemsGet(sId, new List<string>(requested));
            Assert.AreEqual(expected, items.ConvertAll(item => item.sId));
            foreach (Item item in items)
            {
                Assert.AreEqual(m_admin.itemGet(sId, item.sId).sName, item.sName);
            }
        }

        [Test]
        public void ItemsGetOfAnUnknownDefinitionIsAnEmptyList()
        {
            List<Item> items = m_admin.itemsGet(Levels.sIdNew(), new List<string> {"a"});
            Assert.IsNotNull(items);
            Assert.IsEmpty(items);
        }

        // The administrator behind `admin` is released, so a call that reached it would raise
        // ObjectDisposedException: a null text is refused before that.
        public static readonly Action<Admin>[] s_nullTextCalls = {
            admin => admin.itemGet(null, "a"),
            admin => admin.itemGet("d", null),
            admin => admin.itemsGet(null, new List<string> {"a"}),
            admin => admin.itemsGet("d", new List<string> {"a", null, "b"}),
            admin => admin.writeAccessGet(null),
        };

        [TestCaseSource("s_nullTextCalls")]
        public void NullTextIsRefusedBeforeTheAdministratorIsAsked(Action<Admin> call)
        {
            AdminWrapper released = AdminWrapper.instanceGet();
            var admin = new Admin(released);
            released.Dispose();

            var error = Assert.Throws<ArgumentNullException>(() => call(admin));
            Assert.AreEqual("NULLPTR is not supported for this conversion.", error.Message);
            Assert.Throws<ObjectDisposedException>(() => admin.itemGet("d", "a"));
        }

        [Test]
        public void NullListOrNodeRaisesTheNullReferenceError()
        {
            Assert.Throws<NullReferenceException>(() => m_admin.itemsGet("d", null));
            Assert.Throws<NullReferenceException>(
                () => m_admin.vDefinitionCreate(null, Level.iProject));
        }

        // Levels as numbers: the runtime cannot decode attribute arguments whose enumeration
        // lives in an assembly with a '#' in its name.
        [TestCase(1, 1)]
        [TestCase(2, 2)]
        [TestCase(3, 2)]
        [TestCase(-1, 2)]
        public void DefinitionCreateWritesAtTheLevelAndIllegalOnesAtTheProject(int iLevel,
                                                                              int iWritten)
        {
            var written = (Level)iWritten;
            string sId = Levels.sIdNew();
            Levels.vCreate(m_admin, sId, (Level)iLevel, "a");

            foreach (Level other in new[] {Level.iSys, Level.iUser, Level.iProject})
            {
                Assert.AreEqual(other == written, File.Exists(Levels.document(other, sId)),
                                other.ToString());
            }
            Assert.AreEqual(new List<string> {"a"}, Levels.itemIdsRead(written, sId));
            Assert.AreEqual("name of a", m_admin.itemGet(sId, "a").sName);
        }

        [Test]
        public void DefinitionCreateTakesTheWholeTree()
        {
            string sId = Levels.sIdNew();
            var branch = new Node(Levels.item("branch"));
            branch.vNodeAdd(Levels.item("leaf"));
            var tree = new Node(Levels.item(sId));
            tree.vNodeAdd(branch);
            branch.vNodeAdd(Levels.item("added later"));
            m_admin.vDefinitionCreate(tree, Level.iProject);

            Assert.AreEqual(new List<string> {"branch", "leaf"},
                            Levels.itemIdsRead(Level.iProject, sId));
        }

        [Test]
        public void EachWriteAccessIsNewAndHoldsNoLock()
        {
            string sId = Levels.sIdNew();
            Levels.vCreate(m_admin, sId, Level.iProject);
            using (WriteAccess first = m_admin.writeAccessGet(sId))
            using (WriteAccess second = m_admin.writeAccessGet(sId))
            {
                Assert.AreNotSame(first, second);
                Assert.IsTrue(second.boLock(Level.iProject));
                Assert.IsTrue(first.boLock(Level.iUser));
                Assert.IsFalse(first.boLock(Level.iProject));
                Assert.IsFalse(second.boLock(Level.iUser));
            }
        }
    }
}
