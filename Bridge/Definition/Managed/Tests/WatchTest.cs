using System;
using System.Diagnostics;
using System.Threading;
using NUnit.Framework;

namespace qel.bridge.definition.tests
{
    [TestFixture]
    public class WatchTest : AdminFixture
    {
        // Runs qeldef, whose path the test runner gives in QEL_QELDEF, on this process's level
        // folders.
        private static void vQeldef(string sArguments)
        {
            var start = new ProcessStartInfo(Environment.GetEnvironmentVariable("QEL_QELDEF"),
                                             sArguments);
            start.UseShellExecute = false;
            using (Process process = Process.Start(start))
            {
                process.WaitForExit();
                Assert.AreEqual(0, process.ExitCode, "qeldef " + sArguments);
            }
        }

        [Test]
        public void ASaveByAnotherProcessRaisesDefinitionChanged()
        {
            string sId = Levels.sIdNew();
            Levels.vCreate(m_admin, sId, Level.iUser, "a");
            var heard = new ManualResetEvent(false);
            string sName = null;
            Level[] levels = null;
            EventHandler<DefinitionChangedEventArgs> handler = (sender, change) =>
            {
                // The creation's own change may come first: the save's is the one awaited.
                if (change.sDefinitionId == sId &&
                    ((Admin)sender).itemGet(sId, "a").sName == "Elsewhere")
                {
                    levels = change.levels;
                    sName = "Elsewhere";
                    heard.Set();
                }
            };
            m_admin.DefinitionChanged += handler;
            try
            {
                m_admin.vWatchStart();
                Assert.AreEqual("name of a", m_admin.itemGet(sId, "a").sName);
                vQeldef("set " + sId + " a --name Elsewhere --level user");
                Assert.IsTrue(heard.WaitOne(60000), "no DefinitionChanged");
                Assert.AreEqual("Elsewhere", sName);
                Assert.AreEqual(new[] {Level.iUser}, levels);
                Assert.AreEqual("Elsewhere", m_admin.itemGet(sId, "a").sName);
            }
            finally
            {
                m_admin.DefinitionChanged -= handler;
            }
        }

        [Test]
        public void AHandlerMayRemoveItselfAndAFailingOneStopsNothing()
        {
            string sId = Levels.sIdNew();
            Levels.vCreate(m_admin, sId, Level.iUser, "a");
            m_admin.vWatchStart();
            int iSelfCalls = 0;
            var heard = new ManualResetEvent(false);
            var second = new ManualResetEvent(false);
            EventHandler<DefinitionChangedEventArgs> failing = (sender, change) =>
            {
                throw new InvalidOperationException("a faulty host");
            };
            EventHandler<DefinitionChangedEventArgs> self = null;
            self = (sender, change) =>
            {
                ++iSelfCalls;
                m_admin.DefinitionChanged -= self;
                heard.Set();
            };
            EventHandler<DefinitionChangedEventArgs> last = (sender, change) =>
            {
                if (m_admin.itemGet(sId, "a").sName == "Second")
                {
                    second.Set();
                }
            };
            m_admin.DefinitionChanged += failing;
            m_admin.DefinitionChanged += self;
            m_admin.DefinitionChanged += last;
            try
            {
                Assert.IsNotNull(m_admin.itemGet(sId, "a"));
                vQeldef("set " + sId + " a --name First --level user");
                Assert.IsTrue(heard.WaitOne(60000), "no DefinitionChanged");
                vQeldef("set " + sId + " a --name Second --level user");
                Assert.IsTrue(second.WaitOne(60000), "the handler after a failing one missed it");
                Assert.AreEqual(1, iSelfCalls);
            }
            finally
            {
                m_admin.DefinitionChanged -= failing;
                m_admin.DefinitionChanged -= last;
            }
        }
    }
}
