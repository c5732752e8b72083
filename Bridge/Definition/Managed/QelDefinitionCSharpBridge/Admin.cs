using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace qel.bridge.definition
{
    /// <summary>
    /// Queries and creates definitions for .NET callers: a thin layer over the administrator
    /// that converts text, levels and results and keeps nothing but the wrapper it was given,
    /// which it does not own. Safe to call from several threads at once.
    /// </summary>
    /// <remarks>
    /// A null id raises <see cref="ArgumentNullException"/> with the message "NULLPTR is not
    /// supported for this conversion." before the administrator is asked. A failure inside the
    /// native library raises <see cref="SEHException"/> with the native message.
    /// </remarks>
    public class Admin
    {
        private readonly AdminWrapper m_admin;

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
                Native.qelItemsFree(pItems);
            }
        }

        /// <summary>Copies of the items of <paramref name="itemIds"/> that exist, in list order,
        /// repeats kept; ids without an item are left out. The administrator serves the whole
        /// list in one locked pass.</summary>
        /// <param name="sDefinitionId">The definition's id.</param>
        /// <param name="itemIds">The ids of the items wanted.</param>
        /// <returns>A new list, empty when nothing was found; never null.</returns>
        /// <exception cref="NullReferenceException"><paramref name="itemIds"/> is null.</exception>
        public unsafe List<Item> itemsGet(string sDefinitionId, IEnumerable<string> itemIds)
        {
            char[] aIds;
            int[] aLengths;
            int iIdCount;
            int iCodeUnits;
            Text.vIdsPack(itemIds, out aIds, out aLengths, out iIdCount, out iCodeUnits);
            Text.vCheck(sDefinitionId);
            IntPtr pItems;
            char* pText;
            long* pLengths;
            int iCount;
            int iStatus;
            fixed (char* pIds = aIds)
            fixed (int* pIdLengths = aLengths)
            fixed (char* pDefinitionId = sDefinitionId)
            {
                iStatus = Native.qelAdminItemsGet(m_admin.handleGet(), pDefinitionId,
                                                  sDefinitionId.Length, pIds, pIdLengths,
                                                  iIdCount, out pItems, out pText, out pLengths,
                                                  out iCount);
            }
            Text.vIdsKeep(aIds, aLengths);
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
                iStatus = Native.qelAdminHasDefinition(m_admin.handleGet(), pDefinitionId,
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
        /// <exception cref="NullReferenceException"><paramref name="node"/> is null.</exception>
        public void vDefinitionCreate(Node node, Level level)
        {
            int iLevel = Native.levelConvert(level);
            IntPtr pNode = node.node();
            int iStatus = Native.qelAdminDefinitionCreate(m_admin.handleGet(), pNode, iLevel);
            GC.KeepAlive(node);
            Native.vCheck(iStatus);
        }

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
