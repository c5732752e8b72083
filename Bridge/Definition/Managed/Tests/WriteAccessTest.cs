using System;
using System.Collections.Generic;
using System.IO;
using Xunit;

namespace qel.bridge.definition.tests
{
    public class WriteAccessTest : AdminFixture
    {
        private readonly string m_sId;

        public WriteAccessTest()
        {
            m_sId = Levels.sIdNew();
            Levels.vSysWrite(m_sId, "a");
        }

        [Fact]
        public void ItemGetShowsTheMergedViewAsACopy()
        {
            using (WriteAccess access = m_admin.writeAccessGet(m_sId))
            {
                Assert.Null(access.itemGet("x"));
                Item before = access.itemGet("a")!;
                Assert.Equal("name of a", before.sName);

                Assert.True(access.boLock(Level.iUser));
                access.vItemSet(m_sId, new Item("a", "user a", "edited"), Level.iUser);
                Item after = access.itemGet("a")!;
                Assert.Equal(new[] {"a", "user a", "edited"},
                                new[] {after.sId, after.sName, after.sDescription});
                Assert.Equal("name of a", before.sName);
                Assert.Equal("user a", m_admin.itemGet(m_sId, "a")!.sName);
            }
        }

        [Fact]
        public void LockingALevelTwiceAnswersTrueThenFalse()
        {
            using (WriteAccess access = m_admin.writeAccessGet(m_sId))
            {
                Assert.True(access.boLock(Level.iUser));
                Assert.False(access.boLock(Level.iUser));
            }
        }

        [Fact]
        public void LockFailureSaysWhyALockWasNotObtained()
        {
            using (WriteAccess first = m_admin.writeAccessGet(m_sId))
            using (WriteAccess second = m_admin.writeAccessGet(m_sId))
            {
                Assert.Equal(LockFailure.iNone, first.lockFailureGet(Level.iUser));
                Assert.True(first.boLock(Level.iUser));
                Assert.False(second.boLock(Level.iUser));
                Assert.Equal(LockFailure.iHeld, second.lockFailureGet(Level.iUser));
                Assert.False(first.boLock(Level.iUser));
                Assert.Equal(LockFailure.iNone, first.lockFailureGet(Level.iUser));
            }
        }

        [Fact]
        public void IllegalLevelLocksTheProjectLevel()
        {
            using (WriteAccess access = m_admin.writeAccessGet(m_sId))
            {
                Assert.True(access.boLock((Level)7));
                Assert.False(access.boLock(Level.iProject));
                Assert.True(access.boLock(Level.iUser));
            }
        }

        [Fact]
        public void DisposeRewritesTheLockedUserDocumentAndReleasesItsLock()
        {
            WriteAccess access = m_admin.writeAccessGet(m_sId);
            Assert.True(access.boLock(Level.iUser));
            access.vItemSet(m_sId, Levels.item("u"), Level.iUser);
            access.vItemSet("u", Levels.item("u1"), Level.iUser);
            Assert.Equal(new List<string>(), Levels.itemIdsRead(Level.iUser, m_sId));

            access.Dispose();
            Assert.Equal(new List<string> {"u", "u1"}, Levels.itemIdsRead(Level.iUser, m_sId));
            using (WriteAccess next = m_admin.writeAccessGet(m_sId))
            {
                Assert.True(next.boLock(Level.iUser));
                next.vItemRemove("u", Level.iUser);
                Assert.Null(next.itemGet("u1"));
            }
            Assert.Equal(new List<string>(), Levels.itemIdsRead(Level.iUser, m_sId));
            Assert.Equal(new List<string>(), Levels.itemIdsRead(Level.iUser, m_sId));
        }

        [Fact]
        public void DisposeWithoutLocksWritesNothing()
        {
            m_admin.writeAccessGet(m_sId).Dispose();
            foreach (Level level in new[] {Level.iUser, Level.iProject})
            {
                Assert.False(File.Exists(Levels.document(level, m_sId)));
            }
        }

        [Fact]
        public void CreateDefinitionReplacesTheLevelTreeAndWritesItAtOnce()
        {
            using (WriteAccess access = m_admin.writeAccessGet(m_sId))
            {
                Assert.True(access.boLock(Level.iUser));
                var tree = new Node(Levels.item(m_sId));
                tree.vNodeAdd(Levels.item("c"));
                access.vCreateDefinition(tree, Level.iUser);
                Assert.Equal(new List<string> {"c"}, Levels.itemIdsRead(Level.iUser, m_sId));
                Assert.Equal("name of c", access.itemGet("c")!.sName);
            }
        }

        public static readonly TheoryData<Action<WriteAccess>> s_calls =
            new TheoryData<Action<WriteAccess>> {
                access => access.boLock(Level.iUser),
                access => access.itemGet("a"),
                access => access.vItemSet("a", Levels.item("b"), Level.iUser),
                access => access.vItemRemove("a", Level.iUser),
                access => access.vCreateDefinition(new Node(Levels.item("d")), Level.iUser),
            };

        [Theory]
        [MemberData(nameof(s_calls))]
        public void ReleasedHandleRaisesObjectDisposed(Action<WriteAccess> call)
        {
            WriteAccess access = m_admin.writeAccessGet(m_sId);
            Assert.True(access.boLock(Level.iUser));
            access.Dispose();
            access.Dispose();

            Assert.Throws<ObjectDisposedException>(() => call(access));
            using (WriteAccess next = m_admin.writeAccessGet(m_sId))
            {
                Assert.True(next.boLock(Level.iUser));
            }
        }

        public static readonly TheoryData<Action<WriteAccess>> s_nullTextCalls =
            new TheoryData<Action<WriteAccess>> {
                access => access.itemGet(null!),
                access => access.vItemSet(null!, Levels.item("b"), Level.iUser),
                access => access.vItemRemove(null!, Level.iUser),
            };

        [Theory]
        [MemberData(nameof(s_nullTextCalls))]
        public void NullTextIsRefused(Action<WriteAccess> call)
        {
            using (WriteAccess access = m_admin.writeAccessGet(m_sId))
            {
                var error = Assert.Throws<ArgumentNullException>(() => call(access));
                Assert.Equal("NULLPTR is not supported for this conversion.", error.Message);
            }
        }

        // A null item or node is refused by its name and changes nothing: the locked level's
        // document holds no item after the handle is disposed.
        [Fact]
        public void NullItemOrNodeIsRefusedByName()
        {
            var calls = new (Action<WriteAccess> call, string sName)[] {
                (access => access.vItemSet(m_sId, null!, Level.iUser), "item"),
                (access => access.vCreateDefinition(null!, Level.iUser), "defNode"),
            };
            foreach ((Action<WriteAccess> call, string sName) in calls)
            {
                using (WriteAccess access = m_admin.writeAccessGet(m_sId))
                {
                    Assert.True(access.boLock(Level.iUser));
                    var error = Assert.Throws<ArgumentNullException>(() => call(access));
                    Assert.Equal(sName, error.ParamName);
                    Assert.Equal("name of a", access.itemGet("a")!.sName);
                }
            }
            Assert.Equal(new List<string>(), Levels.itemIdsRead(Level.iUser, m_sId));
        }
    }
}
