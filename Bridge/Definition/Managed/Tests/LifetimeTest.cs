using System;
using System.Collections.Generic;
using Xunit;

namespace qel.bridge.definition.tests
{
    // Write accesses that are never disposed: the runtime's finalizer thread releases them, at
    // a moment of its choosing, possibly after every administrator handle is gone.
    public class LifetimeTest : AdminFixture
    {
        // Leaves behind an undisposed write access that locked the user level and set `sItem`;
        // answers it, so that a test can keep it from the finalizer while it checks the lock.
        private static WriteAccess abandonedEditMake(Admin admin, string sId, string sItem)
        {
            WriteAccess access = admin.writeAccessGet(sId);
            Assert.True(access.boLock(Level.iUser));
            access.vItemSet(sId, Levels.item(sItem), Level.iUser);
            return access;
        }

        [Fact]
        public void LockHoldsUntilTheFinalizerReleasesAndSaves()
        {
            string sId = Levels.sIdNew();
            Levels.vCreate(m_admin, sId, Level.iProject);
            // Reachable while the lock is checked: the finalizer may run at any moment after the
            // last reference goes, and the test must see the lock held before that.
            WriteAccess? abandoned = null;
            Levels.vOnOtherThread(() => abandoned = abandonedEditMake(m_admin, sId, "u"));

            using (WriteAccess other = m_admin.writeAccessGet(sId))
            {
                Assert.False(other.boLock(Level.iUser));
                Assert.Equal(new List<string>(), Levels.itemIdsRead(Level.iUser, sId));

                GC.KeepAlive(abandoned);
                abandoned = null;
                Levels.vFinalizersRun();
                Assert.Equal(new List<string> {"u"}, Levels.itemIdsRead(Level.iUser, sId));
                Assert.True(other.boLock(Level.iUser));
            }
        }

        [Fact]
        public void FinalizedAfterTheAdministratorHandleIsGone()
        {
            string sId = Levels.sIdNew();
            Levels.vCreate(m_admin, sId, Level.iProject);
            Levels.vOnOtherThread(() =>
            {
                AdminWrapper wrapper = AdminWrapper.instanceGet();
                var admin = new Admin(wrapper);
                abandonedEditMake(admin, sId, "u");
                wrapper.Dispose();
                Assert.Throws<ObjectDisposedException>(() => admin.writeAccessGet(sId));
            });

            Levels.vFinalizersRun();
            Assert.Equal(new List<string> {"u"}, Levels.itemIdsRead(Level.iUser, sId));
        }

        [Fact]
        public void FinalizerReleasesWhileAnotherThreadQueries()
        {
            var ids = new List<string>();
            for (int i = 0; i < 20; ++i)
            {
                ids.Add(Levels.sIdNew());
                Levels.vCreate(m_admin, ids[i], Level.iProject, "a");
            }
            Levels.vOnOtherThread(() =>
            {
                foreach (string sId in ids)
                {
                    abandonedEditMake(m_admin, sId, "u");
                }
            });

            GC.Collect();
            foreach (string sId in ids)
            {
                Assert.Equal("name of a", m_admin.itemGet(sId, "a")!.sName);
                Assert.Equal("name of u", m_admin.itemGet(sId, "u")!.sName);
            }
            GC.WaitForPendingFinalizers();
            foreach (string sId in ids)
            {
                Assert.Equal(new List<string> {"u"}, Levels.itemIdsRead(Level.iUser, sId));
            }
        }
    }
}
