using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using System.Xml;
using Xunit;

// The tests share one process-wide administrator; finalizer tests must not see other tests'
// write accesses come and go, so the tests run one after the other.
[assembly: CollectionBehavior(DisableTestParallelization = true)]

namespace qel.bridge.definition.tests
{
    // Fresh level folders for the test process, handed to the native side before the
    // process-wide administrator is first asked for, and removed when the process ends. The
    // environment of a .NET process on Unix does not reach native code, and no test may touch
    // the real user or system folders.
    public static class Levels
    {
        private static readonly string s_sRoot = sRootMake();
        private static int s_iNext;

        private static string sRootMake()
        {
            string sRoot = Path.Combine(Path.GetTempPath(),
                                        "qel-managed-" + Process.GetCurrentProcess().Id);
            if (Directory.Exists(sRoot))
            {
                Directory.Delete(sRoot, true);
            }
            Directory.CreateDirectory(Path.Combine(sRoot, "sys", "Resources", "Definitions"));
            Directory.CreateDirectory(Path.Combine(sRoot, "user", "Definitions"));
            Directory.CreateDirectory(Path.Combine(sRoot, "project", "Definitions"));
            AdminWrapper.vLevelFoldersSet(Path.Combine(sRoot, "sys"),
                                          Path.Combine(sRoot, "user"),
                                          Path.Combine(sRoot, "project"));
            AppDomain.CurrentDomain.ProcessExit += (sender, args) =>
            {
                try
                {
                    Directory.Delete(sRoot, true);
                }
                catch (IOException)
                {
                }
            };
            return sRoot;
        }

        // Makes sure the folders are in place before the administrator is created.
        public static void vEnsure()
        {
            Assert.True(Directory.Exists(s_sRoot));
        }

        // The level folders as qeldef takes them on its command line.
        public static string sQeldefArguments()
        {
            return "--system \"" + Path.Combine(s_sRoot, "sys") + "\" --user \"" +
                   Path.Combine(s_sRoot, "user") + "\" --project \"" +
                   Path.Combine(s_sRoot, "project") + "\"";
        }

        public static string folder(Level level)
        {
            switch (level)
            {
                case Level.iSys:
                    return Path.Combine(s_sRoot, "sys", "Resources", "Definitions");
                case Level.iUser:
                    return Path.Combine(s_sRoot, "user", "Definitions");
                default:
                    return Path.Combine(s_sRoot, "project", "Definitions");
            }
        }

        public static string document(Level level, string sDefinitionId)
        {
            return Path.Combine(folder(level), sDefinitionId + ".xml");
        }

        // A definition id no test of the process has used, since the administrator keeps
        // what it has read for the life of the process.
        public static string sIdNew()
        {
            return "def" + Interlocked.Increment(ref s_iNext);
        }

        public static Item item(string sId)
        {
            return new Item(sId, "name of " + sId, "about " + sId);
        }

        // Creates the definition `sId` at `level` with leaf children `children`.
        public static void vCreate(Admin admin, string sId, Level level, params string[] children)
        {
            var node = new Node(item(sId));
            foreach (string sChild in children)
            {
                node.vNodeAdd(item(sChild));
            }
            admin.vDefinitionCreate(node, level);
        }

        // Writes the system document of `sId` with leaf children `children`, as shipped files
        // are: the system level is not edited through the administrator.
        public static void vSysWrite(string sId, params string[] children)
        {
            var text = new StringBuilder("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
            text.AppendFormat("<definition id=\"{0}\" name=\"name of {0}\" description=\"\">\n",
                              sId);
            foreach (string sChild in children)
            {
                text.AppendFormat("  <item id=\"{0}\" name=\"name of {0}\" description=\"about {0}\"/>\n",
                                  sChild);
            }
            text.Append("</definition>\n");
            File.WriteAllText(document(Level.iSys, sId), text.ToString());
        }

        // The ids of the items in the document, in document order; null when there is none.
        public static List<string>? itemIdsRead(Level level, string sDefinitionId)
        {
            string sPath = document(level, sDefinitionId);
            if (!File.Exists(sPath))
            {
                return null;
            }
            var xml = new XmlDocument();
            xml.Load(sPath);
            var ids = new List<string>();
            foreach (XmlElement element in xml.GetElementsByTagName("item"))
            {
                ids.Add(element.GetAttribute("id"));
            }
            return ids;
        }

        // Windows has neither of the switches below: there a folder's ACL refuses new files,
        // and Wine does not enforce ACLs. The tests that need such a folder skip themselves
        // there, with this reason, before they set anything up.
        public const string sNoReadOnlyFolders =
            "not on Windows: a folder is made to refuse new files with chattr or chmod, and " +
            "the ACL that does it on Windows is not enforced by Wine";

        public static bool boOnWindows => RuntimeInformation.IsOSPlatform(OSPlatform.Windows);

        // Makes `sFolder` refuse new files until disposed: immutable for root, whom permissions
        // do not stop, read-only for anybody else.
        public static IDisposable readOnlyMake(string sFolder)
        {
            bool boRoot = Environment.UserName == "root";
            vRun(boRoot ? "chattr" : "chmod", (boRoot ? "+i \"" : "555 \"") + sFolder + "\"");
            return new Restore(() => vRun(boRoot ? "chattr" : "chmod",
                                          (boRoot ? "-i \"" : "755 \"") + sFolder + "\""));
        }

        private static void vRun(string sProgram, string sArguments)
        {
            using (Process process = Process.Start(new ProcessStartInfo(sProgram, sArguments) {
                       UseShellExecute = false
                   })!)
            {
                process.WaitForExit();
                Assert.Equal(0, process.ExitCode);
            }
        }

        private sealed class Restore : IDisposable
        {
            private readonly Action m_restore;

            public Restore(Action restore)
            {
                m_restore = restore;
            }

            public void Dispose()
            {
                m_restore();
            }
        }

        // Runs `action` on a thread of its own, so that no stack slot of the calling thread can
        // keep what it made reachable.
        public static void vOnOtherThread(ThreadStart action)
        {
            Exception? failure = null;
            var thread = new Thread(() =>
            {
                try
                {
                    action();
                }
                catch (Exception exception)
                {
                    failure = exception;
                }
            });
            thread.Start();
            thread.Join();
            if (failure != null)
            {
                throw new Exception("failed on the other thread", failure);
            }
        }

        // Twice, so that what the first finalizers released is collected and finalized too.
        public static void vFinalizersRun()
        {
            for (int i = 0; i < 2; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }
    }

    // Gives each test the process-wide administrator through a wrapper of its own.
    public abstract class AdminFixture : IDisposable
    {
        protected readonly AdminWrapper m_wrapper;
        protected readonly Admin m_admin;

        protected AdminFixture()
        {
            Levels.vEnsure();
            m_wrapper = AdminWrapper.instanceGet();
            m_admin = new Admin(m_wrapper);
        }

        public void Dispose()
        {
            m_wrapper.Dispose();
        }
    }
}
