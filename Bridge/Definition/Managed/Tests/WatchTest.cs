using System;
using System.Diagnostics;
using System.Threading;
using Xunit;

namespace qel.bridge.definition.tests
{
    public class WatchTest : AdminFixture
    {
        // Runs qeldef, whose path the test runner gives in QEL_QELDEF, on this process's level
        // folders.
        private static void vQeldef(string sArguments)
        {
            string? sQeldef = Environment.GetEnvironmentVariable("QEL_QELDEF");
            Assert.False(string.IsNullOrEmpty(sQeldef), "QEL_QELDEF names no qeldef");
            var start = new ProcessStartInfo(sQeldef!, Levels.sQeldefArguments() + " " + sArguments);
            start.UseShellExecute = false;
            using (Process? process = Process.Start(start))
            {
                Assert.NotNull(process);
                process!.WaitForExit();
                Assert.True(process.ExitCode == 0, "qeldef " + sArguments);
            }
        }

        [Fact]
        public void ASaveByAnotherProcessRaisesDefinitionChanged()
        {
            string sId = Levels.sIdNew();
            Levels.vCreate(m_admin, sId, Level.iUser, "a");
            var heard = new ManualResetEvent(false);
            string? sName = null;
            Level[]? levels = null;
            EventHandler<DefinitionChangedEventArgs> handler = (sender, change) =>
            {
                // The creation's own change may come first: the save's is the one awaited.
                if (change.sDefinitionId == sId &&
                    ((Admin)sender!).itemGet(sId, "a")?.sName == "Elsewhere")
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
                Assert.Equal("name of a", m_admin.itemGet(sId, "a")!.sName);
                vQeldef("set " + sId + " a --name Elsewhere --level user");
                Assert.True(heard.WaitOne(60000), "no DefinitionChanged");
                Assert.Equal("Elsewhere", sName);
                Assert.Equal(new[] {Level.iUser}, levels);
                Assert.Equal("Elsewhere", m_admin.itemGet(sId, "a")!.sName);
            }
            finally
            {
                m_admin.DefinitionChanged -= handler;
            }
        }

        [Fact]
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
            EventHandler<DefinitionChangedEventArgs>? self = null;
            self = (sender, change) =>
            {
                ++iSelfCalls;
                m_admin.DefinitionChanged -= self;
                heard.Set();
            };
            EventHandler<DefinitionChangedEventArgs> last = (sender, change) =>
            {
                if (m_admin.itemGet(sId, "a")?.sName == "Second")
                {
                    second.Set();
                }
            };
            m_admin.DefinitionChanged += failing;
            m_admin.DefinitionChanged += self;
            m_admin.DefinitionChanged += last;
            try
            {
                Assert.NotNull(m_admin.itemGet(sId, "a"));
                vQeldef("set " + sId + " a --name First --level user");
                Assert.True(heard.WaitOne(60000), "no DefinitionChanged");
                vQeldef("set " + sId + " a --name Second --level user");
                Assert.True(second.WaitOne(60000), "the handler after a failing one missed it");
                Assert.Equal(1, iSelfCalls);
            }
            finally
            {
                m_admin.DefinitionChanged -= failing;
                m_admin.DefinitionChanged -= last;
            }
        }
    }
}
