using System;
using System.Threading;

namespace qel.bridge.definition
{
    // Edits one definition: lock the levels to change, edit, then Dispose, which writes each
    // locked level's document and releases the locks. A handle that is never disposed does
    // that when the runtime finalizes it. Used by one thread at a time; a released handle
    // raises ObjectDisposedException.
    public class WriteAccess : IDisposable
    {
        // The native write access this handle owns; zero once released. The native side keeps
        // the administrator alive for as long as it exists.
        private IntPtr m_pWriteAccess;

        // Takes over the state and locks of the native write access `writeAccess` into one of
        // its own. `writeAccess` stays with the caller, holding no lock.
        public WriteAccess(IntPtr writeAccess)
        {
            IntPtr pWriteAccess;
            Native.vCheck(Native.qelWriteAccessMove(writeAccess, out pWriteAccess));
            m_pWriteAccess = pWriteAccess;
        }

        ~WriteAccess()
        {
            Dispose(false);
        }

        // True when this call obtained the level's lock; false when this handle or another
        // holder has it already.
        public bool boLock(Level level)
        {
            IntPtr pWriteAccess = pointerGet();
            int iLevel = Native.levelConvert(level);
            int boLocked;
            int iStatus = Native.qelWriteAccessLock(pWriteAccess, iLevel, out boLocked);
            GC.KeepAlive(this);
            Native.vCheck(iStatus);
            return boLocked != 0;
        }

        // Replaces the tree of `level` by `defNode` and writes the level's document at once.
        public void vCreateDefinition(Node defNode, Level level)
        {
            IntPtr pWriteAccess = pointerGet();
            int iLevel = Native.levelConvert(level);
            IntPtr pNode = defNode.node();
            int iStatus = Native.qelWriteAccessDefinitionCreate(pWriteAccess, pNode, iLevel);
            GC.KeepAlive(defNode);
            GC.KeepAlive(this);
            Native.vCheck(iStatus);
        }

        // A copy of the item as the merged view shows it, or null. Later edits do not change
        // the copy.
        public unsafe Item itemGet(string sItemId)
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
                iStatus = Native.qelWriteAccessItemGet(pWriteAccess, pItemId, sItemId.Length,
                                                       out pItems, out pText, out pLengths,
                                                       out iCount);
            }
            GC.KeepAlive(this);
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

        // Sets `item` below the node `sParentId` at `level`, which should be locked.
        public unsafe void vItemSet(string sParentId, Item item, Level level)
        {
            IntPtr pWriteAccess = pointerGet();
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

        // Removes the node `sItemId` with its subtree at `level`, which should be locked.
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

        // Writes each locked level's document and releases the locks. Later calls of Dispose
        // do nothing.
        public void Dispose()
        {
            Dispose(true);
            GC.SuppressFinalize(this);
        }

        // Releases the native write access, from Dispose (true) or from the finalizer (false);
        // the runtime chains the base class's finalization after the finalizer.
        protected virtual void Dispose(bool boDisposing)
        {
            IntPtr pWriteAccess = Interlocked.Exchange(ref m_pWriteAccess, IntPtr.Zero);
            if (pWriteAccess != IntPtr.Zero)
            {
                Native.qelWriteAccessFree(pWriteAccess);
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
