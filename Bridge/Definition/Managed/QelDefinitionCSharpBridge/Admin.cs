using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Qel.Interop;

namespace qel.bridge.definition
{
    /// <summary>
    /// Queries and creates definitions for .NET callers: a thin layer over the administrator
    /// that converts text, levels and results and keeps nothing but the wrapper it was given,
    /// which it does not own. Safe to call from several threads at once.
    /// </summary>
    /// <remarks>
    /// A null id raises <see cref="ArgumentNullException"/> with the message "NULLPTR is not
    /// supported for this conversion." before the administrator is asked; any other null
    /// argument raises it with the argument's name, before the administrator is asked too. A
    /// failure inside the native library raises <see cref="SEHException"/> with the native
    /// message.
    /// </remarks>
    public class Admin
    {
        private readonly AdminWrapper m_admin;

        private readonly object m_watchLock = new object();
        private volatile EventHandler<DefinitionChangedEventArgs>? m_changed;
        // The queue of changes that the delivering thread waits on, while there are handlers.
        private IntPtr m_pChanges;


        /// <summary>Makes a facade over <paramref name="admin"/>, which the caller keeps alive
        /// for as long as this facade is used.</summary>
        /// <param name="admin">The host's reference to the administrator.</param>
        /// <exception cref="ArgumentNullException"><paramref name="admin"/> is null.</exception>
        public Admin(AdminWrapper admin)
        {
            if (admin == null)
            {
                throw new ArgumentNullException(nameof(admin));
            }
            m_admin = admin;
        }

        /// <summary>A copy of the item as the merged view shows it. The definition is loaded
        /// first if needed.</summary>
        /// <param name="sDefinitionId">The definition's id.</param>
        /// <param name="sItemId">The item's id.</param>
        /// <returns>A new item, or null when the definition or the item is unknown.</returns>
        public unsafe Item? itemGet(string sDefinitionId, string sItemId)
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
                return Text.itemMake(pText, pLengths, iCount);
            }
            finally
            {
                NativeEntryPoints.qelItemsFree(pItems);
            }
        }

        /// <summary>Copies of the items of <paramref name="itemIds"/> that exist, in list order,
        /// repeats kept; ids without an item are left out. The administrator serves the whole
        /// list in one locked pass. An item whose id has the same text as the id asked for
        /// carries the caller's string as its id.</summary>
        /// <param name="sDefinitionId">The definition's id.</param>
        /// <param name="itemIds">The ids of the items wanted.</param>
        /// <returns>A new list, empty when nothing was found; never null.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="itemIds"/> is null.</exception>
        public unsafe List<Item> itemsGet(string sDefinitionId, IEnumerable<string> itemIds)
        {
            Text.vArgumentCheck(itemIds, nameof(itemIds));
            IdList ids = IdList.take(itemIds);
            Text.vCheck(sDefinitionId);
            IntPtr pItems;
            char* pText;
            long* pLengths;
            int iCount;
            List<Item> items;
            fixed (char* pIds = ids.textGet())
            fixed (int* pIdLengths = ids.lengthsGet())
            fixed (char* pDefinitionId = sDefinitionId)
            {
                int iStatus = NativeEntryPoints.qelAdminItemsGet(m_admin.handleGet(), pDefinitionId,
                                                      sDefinitionId.Length, pIds, pIdLengths,
                                                      ids.iCountGet(), out pItems, out pText,
                                                      out pLengths, out iCount);
                try
                {
                    Native.vCheck(iStatus);
                    items = ids.itemsMake(pIds, pText, pLengths, iCount);
                }
                finally
                {
                    NativeEntryPoints.qelItemsFree(pItems);
                }
            }
            ids.vKeep();
            return items;
        }

        /// <summary>Whether a level holds the definition; the definition is loaded if
        /// needed.</summary>
        /// <param name="sDefinitionId">The definition's id.</param>
        /// <returns>True when the definition exists at some level.</returns>
        public unsafe bool boHasDefinition(string sDefinitionId)
        {
            Text.vCheck(sDefinitionId);
            int boHas;
            int iStatus;
            fixed (char* pDefinitionId = sDefinitionId)
            {
                iStatus = NativeEntryPoints.qelAdminHasDefinition(m_admin.handleGet(), pDefinitionId,
                                                       sDefinitionId.Length, out boHas);
            }
            Native.vCheck(iStatus);
            return boHas != 0;
        }

        /// <summary>Creates the definition <paramref name="node"/> at <paramref name="level"/>
        /// and writes its document. An illegal level is reported and the project level is
        /// used.</summary>
        /// <param name="node">The definition's tree; its root item is the definition.</param>
        /// <param name="level">The level to create it at.</param>
        /// <exception cref="ArgumentNullException"><paramref name="node"/> is null.</exception>
        public void vDefinitionCreate(Node node, Level level)
        {
            Text.vArgumentCheck(node, nameof(node));
            int iLevel = Native.levelConvert(level);
            IntPtr pNode = node.node();
            int iStatus = Native.qelAdminDefinitionCreate(m_admin.handleGet(), pNode, iLevel);
            GC.KeepAlive(node);
            Native.vCheck(iStatus);
        }

        /// <summary>Creates the definition as <see cref="vDefinitionCreate"/> does, answering
        /// instead of reporting: an illegal id, the system level and a level without a folder
        /// are refused, and the tree is stored only once its document was written.</summary>
        /// <param name="node">The definition's tree; its root item is the definition.</param>
        /// <param name="level">The level to create it at.</param>
        /// <returns>What the creation did; anything but <see cref="EditResult.iDone"/> changes
        /// nothing.</returns>
        /// <exception cref="NullReferenceException"><paramref name="node"/> is null.</exception>
        public EditResult definitionCreate(Node node, Level level)
        {
            int iLevel = Native.levelConvert(level);
            IntPtr pNode = node.node();
            int iResult;
            int iStatus = NativeEntryPoints.qelAdminDefinitionCreateResult(m_admin.handleGet(), pNode, iLevel,
                                                                out iResult);
            GC.KeepAlive(node);
            Native.vCheck(iStatus);
            return (EditResult)iResult;
        }

        /// <summary>Switches watching on for the administrator, beyond its standard behaviour:
        /// from now on a save of any level document of a definition it loaded or looked for, by
        /// this process or another, makes the next query read the changed documents, and raises
        /// <see cref="DefinitionChanged"/>.</summary>
        public void vWatchStart()
        {
            Native.vCheck(NativeEntryPoints.qelAdminWatchStart(m_admin.handleGet()));
        }

        /// <summary>Raised when a watched definition changed, on a background thread of this
        /// Admin's that runs while it has handlers (the runtime is not entered from the native
        /// watcher's thread, which would keep the process from ending), and never while the
        /// administrator is locked, so that handlers may query it. The first change of a burst
        /// is raised at once, the changes within the next 25 ms once more when that time is
        /// over; after the last one, queries answer with what the documents hold. Handlers may
        /// be removed from inside a handler. While it has handlers, this Admin stays alive. An
        /// exception that leaves a handler is named on standard error and dropped, so that the
        /// other handlers and later changes still get through.</summary>
        public event EventHandler<DefinitionChangedEventArgs> DefinitionChanged
        {
            add
            {
                // A null handler would subscribe natively with nothing to raise.
                Text.vArgumentCheck(value, nameof(value));
                lock (m_watchLock)
                {
                    if (m_changed == null)
                    {
                        IntPtr pChanges;
                        Native.vCheck(NativeEntryPoints.qelAdminChangesSubscribe(m_admin.handleGet(),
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
                Text.vArgumentCheck(value, nameof(value));
                lock (m_watchLock)
                {
                    m_changed -= value;
                    if (m_changed == null && m_pChanges != IntPtr.Zero)
                    {
                        // Ends the delivering thread, which releases the queue.
                        NativeEntryPoints.qelChangesClose(m_pChanges);
                        m_pChanges = IntPtr.Zero;
                    }
                }
            }
        }

        private void vDeliver(IntPtr pChanges)
        {
            ChangeQueue.Drain(pChanges,
                              (sDefinitionId, iLevels) => vRaise(new DefinitionChangedEventArgs(
                                  sDefinitionId, levelsOf(iLevels))),
                              Native.vCheck);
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
            EventHandler<DefinitionChangedEventArgs>? handlers = m_changed;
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

        /// <summary>A new write access to the definition, holding no lock. Every call gives a
        /// new, independent one.</summary>
        /// <param name="sDefinitionId">The definition's id.</param>
        /// <returns>A write access of the caller's own, to be disposed.</returns>
        public unsafe WriteAccess writeAccessGet(string sDefinitionId)
        {
            Text.vCheck(sDefinitionId);
            IntPtr pTemporary;
            int iStatus;
            fixed (char* pDefinitionId = sDefinitionId)
            {
                iStatus = NativeEntryPoints.qelAdminWriteAccessGet(m_admin.handleGet(), pDefinitionId,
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
                NativeEntryPoints.qelWriteAccessFree(pTemporary);
            }
        }
    }

    /// <summary>Which definition changed, and at which levels (all of them when a level folder
    /// appeared or went).</summary>
    public sealed class DefinitionChangedEventArgs : EventArgs
    {
        private readonly string m_sDefinitionId;
        private readonly Level[] m_levels;

        /// <summary>A change of <paramref name="sDefinitionId"/> at
        /// <paramref name="levels"/>.</summary>
        /// <param name="sDefinitionId">The definition that changed.</param>
        /// <param name="levels">The levels whose documents changed.</param>
        /// <exception cref="ArgumentNullException">An argument is null.</exception>
        public DefinitionChangedEventArgs(string sDefinitionId, Level[] levels)
        {
            Text.vArgumentCheck(sDefinitionId, nameof(sDefinitionId));
            Text.vArgumentCheck(levels, nameof(levels));
            m_sDefinitionId = sDefinitionId;
            m_levels = levels;
        }

        /// <summary>The definition that changed.</summary>
        public string sDefinitionId
        {
            get { return m_sDefinitionId; }
        }

        /// <summary>The levels whose documents changed, in ascending order; a copy.</summary>
        public Level[] levels
        {
            get { return (Level[])m_levels.Clone(); }
        }
    }
}
