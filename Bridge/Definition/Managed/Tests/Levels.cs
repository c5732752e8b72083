using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Text;
using System.Threading;
using System.Xml;
using NUnit.Framework;

namespace qel.bridge.definition.tests
{
    // Fresh level folders for the test process, installed through the environment before the
    // process-wide administrator is first asked for, and removed at the end.
    [SetUpFixture]
    public class Levels
    {
        private static string s_sRoot;
        private static int s_iNext;

        [SetUp]
        public void vSetUp()
        {
            s_sRoot = Path.Combine(Path.GetTempPath(),
                                   "qel-managed-" + Process.GetCurrentProcess().Id);
            if (Directory.Exists(s_sRoot))
            {
                Directory.Delete(s_sRoot, true);
            }
            Directory.CreateDirectory(folder(Level.iSys));
            Directory.CreateDirectory(folder(Level.iUser));
            Directory.CreateDirectory(folder(Level.iProject));
            Environment.SetEnvironmentVariable("QEL_SYSTEM_DIR", Path.Combine(s_sRoot, "sys"));
            Environment.SetEnvironmentVariable("QEL_USER_DIRS", Path.Combine(s_sRoot, "user"));
            Environment.SetEnvironmentVariable("QEL_PROJECT_DIR",
                                               Path.Combine(s_sRoot, "project"));
        }

        [TearDown]
        public void vTearDown()
        {
            Directory.Delete(s_sRoot, true);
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
        public static List<string> itemIdsRead(Level level, string sDefinitionId)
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

        // Runs `action` on a thread of its own, so that no stack slot of the calling thread can
        // keep what it made reachable.
        public static void vOnOtherThread(ThreadStart action)
        {
            Exception failure = null;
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

        public static void vFinalizersRun()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
    }

    // Gives each test the process-wide administrator through a wrapper of its own.
    public abstract class AdminFixture
    {
        protected AdminWrapper m_wrapper;
        protected Admin m_admin;

        [SetUp]
        public void vAdminSetUp()
        {
            m_wrapper = AdminWrapper.instanceGet();
            m_admin = new Admin(m_wrapper);
        }

        [TearDown]
        public void vAdminTearDown()
        {
            m_wrapper.Dispose();
        }
    }
}
