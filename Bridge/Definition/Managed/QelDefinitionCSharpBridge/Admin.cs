using System;
using System.Collections.Generic;
using System.Text;

namespace qel.bridge.definition
{
    // Queries and creates definitions for .NET callers. A thin layer over the administrator:
    // it converts text, levels and results and keeps nothing but the wrapper it was given,
    // which it does not own. Safe to call from several threads at once.
    public class Admin
    {
        private readonly AdminWrapper m_admin;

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
}
