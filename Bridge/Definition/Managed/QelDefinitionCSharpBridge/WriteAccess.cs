using System;
using System.Threading;
using Qel.Interop;

namespace qel.bridge.definition
{
    /// <summary>
    /// Edits one definition: lock the levels to change, edit, then <see cref="Dispose()"/>,
    /// which writes each locked level's document and releases the locks. A handle that is never
    /// disposed does that when the runtime finalizes it. Used by one thread at a time; a
    /// released handle raises <see cref="ObjectDisposedException"/>.
    /// </summary>
    public class WriteAccess : IDisposable
    {
        // The native write access this handle owns; zero once released. The native side keeps
        // the administrator alive for as long as it exists.
        private IntPtr m_pWriteAccess;
        // What the last boRelease did with each level, by level; none before it.
        private SaveOutcome[]? m_aOutcomes;

        // Takes over the state and locks of the native write access `writeAccess` into one of
        // its own. `writeAccess` stays with the caller, holding no lock. Hosts get write
        // accesses from Admin.writeAccessGet.
        internal WriteAccess(IntPtr writeAccess)
        {
            IntPtr pWriteAccess;
            Native.vCheck(Native.qelWriteAccessMove(writeAccess, out pWriteAccess));
            m_pWriteAccess = pWriteAccess;
        }

        /// <summary>Releases the native write access, saving its locked levels, when the
        /// handle was never disposed.</summary>
        ~WriteAccess()
        {
            Dispose(false);
        }

        /// <summary>Locks <paramref name="level"/> for this handle, creating its document when
        /// missing. An illegal level is reported and the project level is used.</summary>
        /// <param name="level">The level to lock.</param>
        /// <returns>True when this call obtained the lock; false when this handle or another
        /// holder has it already.</returns>
        public bool boLock(Level level)
        {
            IntPtr pWriteAccess = pointerGet();
            int iLevel = Native.levelConvert(level);
            int boLocked;
            int iStatus = NativeEntryPoints.qelWriteAccessLock(pWriteAccess, iLevel, out boLocked);
            GC.KeepAlive(this);
            Native.vCheck(iStatus);
            return boLocked != 0;
        }

        /// <summary>Why the last <see cref="boLock"/> of <paramref name="level"/> did not
        /// obtain the lock: held by another writer, a level without a folder, a file system
        /// whose locks stay within this machine, ...</summary>
        /// <param name="level">The level; an illegal one is reported and the project level
        /// is used.</param>
        /// <returns><see cref="LockFailure.iNone"/> when it did not fail, or when this handle
        /// holds the lock already.</returns>
        public LockFailure lockFailureGet(Level level)
        {
            IntPtr pWriteAccess = pointerGet();
            int iLevel = Native.levelConvert(level);
            int iFailure;
            int iStatus = NativeEntryPoints.qelWriteAccessLockFailureGet(pWriteAccess, iLevel, out iFailure);
            GC.KeepAlive(this);
            Native.vCheck(iStatus);
            return (LockFailure)iFailure;
        }

        /// <summary>Replaces the tree of <paramref name="level"/> by
        /// <paramref name="defNode"/> and writes the level's document at once.</summary>
        /// <param name="defNode">The definition's new tree at the level.</param>
        /// <param name="level">The level, which should be locked.</param>
        /// <exception cref="ArgumentNullException"><paramref name="defNode"/> is
        /// null.</exception>
        public void vCreateDefinition(Node defNode, Level level)
        {
            IntPtr pWriteAccess = pointerGet();
            Text.vArgumentCheck(defNode, nameof(defNode));
            int iLevel = Native.levelConvert(level);
            IntPtr pNode = defNode.node();
            int iStatus = Native.qelWriteAccessDefinitionCreate(pWriteAccess, pNode, iLevel);
            GC.KeepAlive(defNode);
            GC.KeepAlive(this);
            Native.vCheck(iStatus);
        }

        /// <summary>A copy of the item as the merged view shows it. Later edits do not change
        /// the copy.</summary>
        /// <param name="sItemId">The item's id.</param>
        /// <returns>A new item, or null when no level holds the id.</returns>
        public unsafe Item? itemGet(string sItemId)
        {
            IntPtr pWriteAccess = pointerGet();
            Text.vCheck(sItemId);
            IntPtr pItems;
            char* pText;
            long* pLengths;
            int iCount;
            int iStatus;
            fixed (char* pItemId = sItemId)
            {
                iStatus = NativeEntryPoints.qelWriteAccessItemGet(pWriteAccess, pItemId, sItemId.Length,
                                                       out pItems, out pText, out pLengths,
                                                       out iCount);
            }
            GC.KeepAlive(this);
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

        /// <summary>Sets <paramref name="item"/> below the node <paramref name="sParentId"/>
        /// at <paramref name="level"/>; a node with the item's id gets the item and keeps its
        /// children.</summary>
        /// <param name="sParentId">The id of the parent node, or the definition's id.</param>
        /// <param name="item">The item to set.</param>
        /// <param name="level">The level, which should be locked.</param>
        /// <exception cref="ArgumentNullException"><paramref name="item"/> is null.</exception>
        public unsafe void vItemSet(string sParentId, Item item, Level level)
        {
            IntPtr pWriteAccess = pointerGet();
            Text.vArgumentCheck(item, nameof(item));
            int iLevel = Native.levelConvert(level);
            IntPtr pItem = item.item();
            Text.vCheck(sParentId);
            int iStatus;
            fixed (char* pParentId = sParentId)
            {
                iStatus = Native.qelWriteAccessItemSet(pWriteAccess, pParentId, sParentId.Length,
                                                       pItem, iLevel);
            }
            GC.KeepAlive(item);
            GC.KeepAlive(this);
            Native.vCheck(iStatus);
        }

        /// <summary>Removes the node <paramref name="sItemId"/> with its subtree at
        /// <paramref name="level"/>.</summary>
        /// <param name="sItemId">The id of the node to remove.</param>
        /// <param name="level">The level, which should be locked.</param>
        public unsafe void vItemRemove(string sItemId, Level level)
        {
            IntPtr pWriteAccess = pointerGet();
            int iLevel = Native.levelConvert(level);
            Text.vCheck(sItemId);
            int iStatus;
            fixed (char* pItemId = sItemId)
            {
                iStatus = Native.qelWriteAccessItemRemove(pWriteAccess, pItemId, sItemId.Length,
                                                          iLevel);
            }
            GC.KeepAlive(this);
            Native.vCheck(iStatus);
        }

        /// <summary>Sets <paramref name="item"/> below <paramref name="sParentId"/> at
        /// <paramref name="level"/> as <see cref="vItemSet"/> does, answering instead of
        /// reporting: the level must be locked by this handle, and neither the system level
        /// nor a level without a folder. Anything but <see cref="EditResult.iDone"/> changes
        /// nothing.</summary>
        /// <param name="sParentId">The id of the parent node, or the definition's id.</param>
        /// <param name="item">The item to set; its id must be neither empty nor the
        /// definition's.</param>
        /// <param name="level">The level.</param>
        /// <returns>What the edit did.</returns>
        /// <exception cref="NullReferenceException"><paramref name="item"/> is null.</exception>
        public unsafe EditResult itemSet(string sParentId, Item item, Level level)
        {
            IntPtr pWriteAccess = pointerGet();
            int iLevel = Native.levelConvert(level);
            IntPtr pItem = item.item();
            Text.vCheck(sParentId);
            int iStatus;
            int iResult;
            fixed (char* pParentId = sParentId)
            {
                iStatus = NativeEntryPoints.qelWriteAccessItemSetResult(pWriteAccess, pParentId,
                                                             sParentId.Length, pItem, iLevel,
                                                             out iResult);
            }
            GC.KeepAlive(item);
            GC.KeepAlive(this);
            Native.vCheck(iStatus);
            return (EditResult)iResult;
        }

        /// <summary>Removes <paramref name="sItemId"/> with its subtree at
        /// <paramref name="level"/> as <see cref="vItemRemove"/> does, answering instead of
        /// reporting (<see cref="EditResult.iItemNotFound"/> when the level has no such
        /// item).</summary>
        /// <param name="sItemId">The id of the node to remove.</param>
        /// <param name="level">The level, locked by this handle.</param>
        /// <returns>What the edit did.</returns>
        public unsafe EditResult itemRemove(string sItemId, Level level)
        {
            IntPtr pWriteAccess = pointerGet();
            int iLevel = Native.levelConvert(level);
            Text.vCheck(sItemId);
            int iStatus;
            int iResult;
            fixed (char* pItemId = sItemId)
            {
                iStatus = NativeEntryPoints.qelWriteAccessItemRemoveResult(pWriteAccess, pItemId,
                                                                sItemId.Length, iLevel,
                                                                out iResult);
            }
            GC.KeepAlive(this);
            Native.vCheck(iStatus);
            return (EditResult)iResult;
        }

        /// <summary>Replaces the tree of <paramref name="level"/>, locked by this handle, by
        /// <paramref name="defNode"/> as <see cref="vCreateDefinition"/> does, answering
        /// instead of reporting: the document is written at once, and the tree stored only
        /// once it was.</summary>
        /// <param name="defNode">The definition's new tree; its root must be this access's
        /// definition.</param>
        /// <param name="level">The level.</param>
        /// <returns>What the edit did.</returns>
        /// <exception cref="NullReferenceException"><paramref name="defNode"/> is
        /// null.</exception>
        public EditResult createDefinition(Node defNode, Level level)
        {
            IntPtr pWriteAccess = pointerGet();
            int iLevel = Native.levelConvert(level);
            IntPtr pNode = defNode.node();
            int iResult;
            int iStatus = Native.qelWriteAccessDefinitionCreateResult(pWriteAccess, pNode, iLevel,
                                                                      out iResult);
            GC.KeepAlive(defNode);
            GC.KeepAlive(this);
            Native.vCheck(iStatus);
            return (EditResult)iResult;
        }

        /// <summary>Writes each locked level's document now, releases the locks and releases
        /// the handle, as <see cref="Dispose()"/> does, and says whether every locked level was
        /// saved; <see cref="saveOutcomeGet"/> then tells per level what happened. A level that
        /// was not saved keeps its previous document whole, and its edits stay in
        /// memory.</summary>
        /// <returns>True when no locked level failed to save.</returns>
        public unsafe bool boRelease()
        {
            IntPtr pWriteAccess = pointerGet();
            var aOutcomes = new int[3];
            int iStatus;
            fixed (int* pOutcomes = aOutcomes)
            {
                iStatus = NativeEntryPoints.qelWriteAccessRelease(pWriteAccess, pOutcomes, aOutcomes.Length);
            }
            GC.KeepAlive(this);
            Native.vCheck(iStatus);
            var outcomes = new SaveOutcome[aOutcomes.Length];
            bool boAllSaved = true;
            for (int i = 0; i < aOutcomes.Length; ++i)
            {
                outcomes[i] = (SaveOutcome)aOutcomes[i];
                boAllSaved &= outcomes[i] == SaveOutcome.iNotLocked ||
                              outcomes[i] == SaveOutcome.iSaved ||
                              outcomes[i] == SaveOutcome.iNothingToSave;
            }
            m_aOutcomes = outcomes;
            // Holds no lock any more: releasing it writes nothing.
            Dispose();
            return boAllSaved;
        }

        /// <summary>What <see cref="boRelease"/> did with <paramref name="level"/>; also on a
        /// released handle.</summary>
        /// <param name="level">The level; an illegal one is reported and the project level is
        /// used.</param>
        /// <returns><see cref="SaveOutcome.iNotLocked"/> before a release, or for a level that
        /// the release did not write.</returns>
        public SaveOutcome saveOutcomeGet(Level level)
        {
            int iLevel = Native.levelConvert(level);
            SaveOutcome[]? outcomes = m_aOutcomes;
            return outcomes == null ? SaveOutcome.iNotLocked : outcomes[iLevel];
        }

        /// <summary>Writes each locked level's document and releases the locks. Later calls
        /// do nothing.</summary>
        public void Dispose()
        {
            Dispose(true);
            GC.SuppressFinalize(this);
        }

        /// <summary>Releases the native write access, which saves each locked level and
        /// releases the locks, once; the runtime chains the base class's finalization after the
        /// finalizer.</summary>
        /// <param name="boDisposing">True when called from <see cref="Dispose()"/>, false when
        /// called from the finalizer.</param>
        protected virtual void Dispose(bool boDisposing)
        {
            IntPtr pWriteAccess = Interlocked.Exchange(ref m_pWriteAccess, IntPtr.Zero);
            if (pWriteAccess != IntPtr.Zero)
            {
                NativeEntryPoints.qelWriteAccessFree(pWriteAccess);
            }
        }

        private IntPtr pointerGet()
        {
            IntPtr pWriteAccess = m_pWriteAccess;
            if (pWriteAccess == IntPtr.Zero)
            {
                throw new ObjectDisposedException(GetType().FullName);
            }
            return pWriteAccess;
        }
    }
}
