using System;
using System.Collections.Generic;
using System.IO;
using NUnit.Framework;

namespace qel.bridge.definition.tests
{
    [TestFixture]
    public class WriteAccessTest : AdminFixture
    {
        private string m_sId;

        [SetUp]
        public void vDefinitionSetUp()
        {
            m_sId = Levels.sIdNew();
            Levels.vSysWrite(m_sId, "a");
        }

        [Test]
        public void ItemGetShowsTheMergedViewAsACopy()
        {
            using (WriteAccess access = m_admin.writeAccessGet(m_sId))
            {
                Assert.IsNull(access.itemGet("x"));
                Item before = access.itemGet("a");
                Assert.AreEqual("name of a", before.sName);

                Assert.IsTrue(access.boLock(Level.iUser));
                access.vItemSet(m_sId, new Item("a", "user a", "edited"), Level.iUser);
                Item after = access.itemGet("a");
                Assert.AreEqual(new[] {"a", "user a", "edited"},
                                new[] {after.sId, after.sName, after.sDescription});
                Assert.AreEqual("name of a", before.sName);
                Assert.AreEqual("user a", m_admin.itemGet(m_sId, "a").sName);
            }
        }

        [Test]
        public void LockingALevelTwiceAnswersTrueThenFalse()
        {
            using (WriteAccess access = m_admin.writeAccessGet(m_sId))
            {
                Assert.IsTrue(access.boLock(Level.iUser));
                Assert.IsFalse(access.boLock(Level.iUser));
            }
        }

        [Test]
        public void IllegalLevelLocksTheProjectLevel()
        {
            using (WriteAccess access = m_admin.writeAccessGet(m_sId))
            {
                Assert.IsTrue(access.boLock((Level)7));
                Assert.IsFalse(access.boLock(Level.iProject));
                Assert.IsTrue(access.boLock(Level.iUser));
            }
        }

        [Test]
        public void DisposeRewritesTheLockedUserDocumentAndReleasesItsLock()
        {
            WriteAccess access = m_admin.writeAccessGet(m_sId);
            Assert.IsTrue(access.boLock(Level.iUser));
            access.vItemSet(m_sId, Levels.item("u"), Level.iUser);
            access.vItemSet("u", Levels.item("u1"), Level.iUser);
            Assert.AreEqual(new List<string>(), Levels.itemIdsRead(Level.iUser, m_sId));

            access.Dispose();
            Assert.AreEqual(new List<string> {"u", "u1"}, Levels.itemIdsRead(Level.iUser, m_sId));
            using (WriteAccess next = m_admin.writeAccessGet(m_sId))
            {
                Assert.IsTrue(next.boLock(Level.iUser));
                next.vItemRemove("u", Level.iUser);
                Assert.IsNull(next.itemGet("u1"));
            }
            Assert.AreEqual(new List<string>(), Levels.itemIdsRead(Level.iUser, m_sId));
            Assert.AreEqual(new List<string> {"a"}, Levels.itemIdsRead(Level.iSys, m_sId));
        }

        [Test]
        public void DisposeWithoutLocksWritesNothing()
        {
            m_admin.writeAccessGet(m_sId).Dispose();
            foreach (Level level in new[] {Level.iUser, Level.iProject})
            {
                Assert.IsFalse(File.Exists(Levels.document(level, m_sId)), level.ToString());
            }
        }

        [Test]
        public void CreateDefinitionReplacesTheLevelTreeAndWritesItAtOnce()
        {
            using (WriteAccess access = m_admin.writeAccessGet(m_sId))
            {
                Assert.IsTrue(access.boLock(Level.iUser));
                var tree = new Node(Levels.item(m_sId));
                tree.vNodeAdd(Levels.item("c"));
                access.vCreateDefinition(tree, Level.iUser);
                Assert.AreEqual(new List<string> {"c"}, Levels.itemIdsRead(Level.iUser, m_sId));
                Assert.AreEqual("name of c", access.itemGet("c").sName);
            }
        }

        public static readonly Action<WriteAccess>[] s_calls = {
            access => access.boLock(Level.iUser),
            access => access.itemGet("a"),
            access => access.vItemSet("a", Levels.item("b"), Level.iUser),
            access => access.vItemRemove("a", Level.iUser),
            access => access.vCreateDefinition(new Node(Levels.item("d")), Level.iUser),
        };

        [TestCaseSource("s_calls")]
        public void ReleasedHandleRaisesObjectDisposed(Action<WriteAccess> call)
        {
            WriteAccess access = m_admin.writeAccessGet(m_sId);
            Assert.IsTrue(access.boLock(Level.iUser));
            access.Dispose();
            access.Dispose();

            Assert.Throws<ObjectDisposedException>(() => call(access));
            using (WriteAccess next = m_admin.writeAccessGet(m_sId))
            {
                Assert.IsTrue(next.boLock(Level.iUser));
            }
        }

        public static readonly Action<WriteAccess>[] s_nullTextCalls = {
            access => access.itemGet(null),
            access => access.vItemSet(null, Levels.item("b"), Level.iUser),
            access => access.vItemRemove(null, Level.iUser),
        };

        [TestCaseSource("s_nullTextCalls")]
        public void NullTextIsRefused(Action<WriteAccess> call)
        {
            using (WriteAccess access = m_admin.writeAccessGet(m_sId))
            {
                var error = Assert.Throws<ArgumentNullException>(() => call(access));
                Assert.AreEqual("NULLPTR is not supported for this conversion.", error.Message);
            }
        }

        [Test]
        public void NullItemOrNodeRaisesTheNullReferenceError()
        {
            using (WriteAccess access = m_admin.writeAccessGet(m_sId))
            {
                Assert.Throws<NullReferenceException>(
                    () => access.vItemSet(m_sId, null, Level.iUser));
                Assert.Throws<NullReferenceException>(
                    () => access.vCreateDefinition(null, Level.iUser));
            }
        }
    }
}
