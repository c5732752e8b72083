using System;
using System.Collections.Generic;
using System.Text;
using System.Threading;

namespace qel.bridge.definition
{
    // Queries and creates definitions for .NET callers. A thin layer over the administrator:
    // it converts text, levels and results and keeps nothing but the wrapper it was given,
    // which it does not own. Safe to call from several threads at once.
    public class Admin
    {
        private readonly AdminWrapper m_admin;

        private readonly object m_watchLock = new object();
        private volatile EventHandler<DefinitionChangedEventArgs> m_changed;
        // The queue of changes that the delivering thread waits on, while there are handlers.
        private IntPtr m_pChanges;

        public Admin(AdminWrapper admin)
        {
            if (admin == null)
            {
                throw new ArgumentNullException("admin");
            }
            m_admin = admin;
        }

        // A copy of the item as the merged view shows it, or null when the definition or the
        // item is unknown. The definition is loaded first if needed.
        public unsafe Item itemGet(string sDefinitionId, string sItemId)
        {
            Text.vCheck(sItemId);
            Text.vCheck(sDefinitionId);
            IntPtr pItems;
            char* pText;
            long* pLengths;
            int iCount;
            int iStatus;
            fixed (char* pItemId = sItemId)
            fixed (char* pDefinitionId = sDefinitionId)
            {
                iStatus = Native.qelAdminItemGet(m_admin.handleGet(), pDefinitionId,
                                                 sDefinitionId.Length, pItemId, sItemId.Length,
                                                 out pItems, out pText, out pLengths, out iCount);
            }
            try
            {
                Native.vCheck(iStatus);
                return iCount == 0 ? null : Text.itemsMake(pText, pLengths, iCount)[0];
            }
            finally
            {
                Native.qelItemsFree(pItems);
            }
        }

        // Copies of the items of `itemIds` that exist, in list order, repeats kept; ids
        // without an item are left out. The administrator serves the whole list in one
        // locked pass. Never null.
        public unsafe List<Item> itemsGet(string sDefinitionId, IEnumerable<string> itemIds)
        {
            var ids = new StringBuilder();
            var lengths = new List<int>();
            foreach (string sItemId in itemIds)
            {
                Text.vCheck(sItemId);
                ids.Append(sItemId);
                lengths.Add(sItemId.Length);
            }
            Text.vCheck(sDefinitionId);
            string sIds = ids.ToString();
            int[] aLengths = lengths.ToArray();
            IntPtr pItems;
            char* pText;
            long* pLengths;
            int iCount;
            int iStatus;
            fixed (char* pIds = sIds)
            fixed (int* pIdLengths = aLengths)
            fixed (char* pDefinitionId = sDefinitionId)
            {
                iStatus = Native.qelAdminItemsGet(m_admin.handleGet(), pDefinitionId,
                                                  sDefinitionId.Length, pIds, pIdLengths,
                                                  aLengths.Length, out pItems, out pText,
                                                  out pLengths, out iCount);
            }
            try
            {
                Native.vCheck(iStatus);
                return Text.itemsMake(pText, pLengths, iCount);
            }
            finally
            {
                Native.qelItemsFree(pItems);
            }
        }

        // Creates the definition `node` at `level` and writes its document. An illegal level
        // is reported and the project level is used.
        public void vDefinitionCreate(Node node, Level level)
        {
            int iLevel = Native.levelConvert(level);
            IntPtr pNode = node.node();
            int iStatus = Native.qelAdminDefinitionCreate(m_admin.handleGet(), pNode, iLevel);
            GC.KeepAlive(node);
            Native.vCheck(iStatus);
        }

        // Switches watching on for the administrator, beyond its standard behaviour: from now
        // on a save of any level document of a definition it loaded or looked for, by this
        // process or another, makes the next query read the changed documents, and raises
        // DefinitionChanged.
        public void vWatchStart()
        {
            Native.vCheck(Native.qelAdminWatchStart(m_admin.handleGet()));
        }

        // Raised when a watched definition changed, on a background thread of this Admin's
        // that runs while it has handlers (the runtime is not entered from the native watcher's
        // thread, which would keep the process from ending), and never while the
        // administrator is locked, so that handlers may query it. The first change of a burst
        // is raised at once, the changes within the next 25 ms once more when that time is
        // over; after the last one, queries answer with what the documents hold. Handlers may
        // be removed from inside a handler. While it has handlers, this Admin stays alive. An
        // exception that leaves a handler is named on standard error and dropped, so that the
        // other handlers and later changes still get through.
        public event EventHandler<DefinitionChangedEventArgs> DefinitionChanged
        {
            add
            {
                lock (m_watchLock)
                {
                    if (m_changed == null)
                    {
                        IntPtr pChanges;
                        Native.vCheck(Native.qelAdminChangesSubscribe(m_admin.handleGet(),
                                                                      out pChanges));
                        m_pChanges = pChanges;
                        var thread = new Thread(() => vDeliver(pChanges));
                        thread.IsBackground = true;
                        thread.Name = "DefinitionChanged";
                        thread.Start();
                    }
                    m_changed += value;
                }
            }
            remove
            {
                lock (m_watchLock)
                {
                    m_changed -= value;
                    if (m_changed == null && m_pChanges != IntPtr.Zero)
                    {
                        // Ends the delivering thread, which releases the queue.
                        Native.qelChangesClose(m_pChanges);
                        m_pChanges = IntPtr.Zero;
                    }
                }
            }
        }

        private unsafe void vDeliver(IntPtr pChanges)
        {
            try
            {
                for (;;)
                {
                    char* pDefinitionId;
                    long iLength;
                    int iLevels;
                    int boClosed;
                    Native.vCheck(Native.qelChangesWait(pChanges, out pDefinitionId, out iLength,
                                                        out iLevels, out boClosed));
                    if (boClosed != 0)
                    {
                        return;
                    }
                    vRaise(new DefinitionChangedEventArgs(Text.stringMake(pDefinitionId, iLength),
                                                          levelsOf(iLevels)));
                }
            }
            finally
            {
                Native.qelChangesFree(pChanges);
            }
        }

        private static Level[] levelsOf(int iLevels)
        {
            var levels = new List<Level>();
            foreach (Level level in new[] {Level.iSys, Level.iUser, Level.iProject})
            {
                if ((iLevels & (1 << (int)level)) != 0)
                {
                    levels.Add(level);
                }
            }
            return levels.ToArray();
        }

        private void vRaise(DefinitionChangedEventArgs change)
        {
            EventHandler<DefinitionChangedEventArgs> handlers = m_changed;
            if (handlers == null)
            {
                return;
            }
            // One by one, so that a failing handler does not keep the others from hearing.
            foreach (EventHandler<DefinitionChangedEventArgs> handler in
                     handlers.GetInvocationList())
            {
                try
                {
                    handler(this, change);
                }
                catch (Exception exception)
                {
                    Console.Error.WriteLine("warning: a DefinitionChanged handler failed: {0}",
                                            exception.Message);
                }
            }
        }

        // A new write access to the definition, holding no lock. Every call gives a new,
        // independent one.
        public unsafe WriteAccess writeAccessGet(string sDefinitionId)
        {
            Text.vCheck(sDefinitionId);
            IntPtr pTemporary;
            int iStatus;
            fixed (char* pDefinitionId = sDefinitionId)
            {
                iStatus = Native.qelAdminWriteAccessGet(m_admin.handleGet(), pDefinitionId,
                                                        sDefinitionId.Length, out pTemporary);
            }
            try
            {
                Native.vCheck(iStatus);
                return new WriteAccess(pTemporary);
            }
            finally
            {
                // Holds no lock, having handed its state over, so its release writes nothing.
                Native.qelWriteAccessFree(pTemporary);
            }
        }
    }

    // Which definition changed, and at which levels (all of them when a level folder appeared
    // or went).
    public sealed class DefinitionChangedEventArgs : EventArgs
    {
        private readonly string m_sDefinitionId;
        private readonly Level[] m_levels;

        public DefinitionChangedEventArgs(string sDefinitionId, Level[] levels)
        {
            m_sDefinitionId = sDefinitionId;
            m_levels = levels;
        }

        public string sDefinitionId
        {
            get { return m_sDefinitionId; }
        }

        public Level[] levels
        {
            get { return (Level[])m_levels.Clone(); }
        }
    }
}
