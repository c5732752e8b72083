using System;
using System.Collections.Generic;

namespace qel.bridge.definition
{
    // The ids of one list query as the native side takes them, one after the other in one
    // buffer with the length of each, beside the caller's own strings: a result whose id has
    // the same code units as an id asked for takes the caller's string instead of a new copy of
    // the same text. A thread keeps its list for its next query while it is small enough.
    internal sealed unsafe class IdList
    {
        // The largest list a thread keeps, in code units and in ids (empty ids take no code
        // units but one entry each).
        private const int iKeptCodeUnits = 1 << 16;
        private const int iKeptIds = 1 << 12;
        [ThreadStatic] private static IdList? s_kept;

        private char[] m_aText = new char[1024];
        private int[] m_aLengths = new int[64];
        private Asked[] m_asked = new Asked[64];
        private int m_iCount;
        private int m_iCodeUnits;

        // A caller's id. An array of these takes a string without the type check that a store
        // into a string array costs.
        private struct Asked
        {
            internal string? sId;
        }

        // The ids of `itemIds` in list order, in the thread's kept list or a new one. The list is
        // out of the thread's keeping until vKeep hands it back, so that a query made while the
        // ids are enumerated gets a list of its own. A null id raises before anything reaches the
        // native side.
        internal static IdList take(IEnumerable<string> itemIds)
        {
            IdList ids = s_kept ?? new IdList();
            s_kept = null;
            ids.m_iCount = 0;
            ids.m_iCodeUnits = 0;
            // Lists and arrays by their own enumeration, which costs less than the interface's;
            // a list still raises when it is changed meanwhile.
            if (itemIds is string[] array)
            {
                foreach (string sItemId in array)
                {
                    ids.vAdd(sItemId);
                }
            }
            else if (itemIds is List<string> list)
            {
                foreach (string sItemId in list)
                {
                    ids.vAdd(sItemId);
                }
            }
            else
            {
                foreach (string sItemId in itemIds)
                {
                    ids.vAdd(sItemId);
                }
            }
            return ids;
        }

        // Keeps the list for the thread's next query, unless it grew too large to keep. It lets
        // go of the caller's strings first, so that keeping it holds none of them alive.
        internal void vKeep()
        {
            Array.Clear(m_asked, 0, m_iCount);
            m_iCount = 0;
            if (m_aText.Length <= iKeptCodeUnits && m_aLengths.Length <= iKeptIds)
            {
                s_kept = this;
            }
        }

        // The ids' code units, one id after the other; the array may be longer.
        internal char[] textGet()
        {
            return m_aText;
        }

        // The length of each id, in list order; the array may be longer.
        internal int[] lengthsGet()
        {
            return m_aLengths;
        }

        internal int iCountGet()
        {
            return m_iCount;
        }

        // The items of a native result that answers these ids, in its order, each made from
        // its id, name and description in that order; `pIds` is the pinned text of this list.
        // Results come in list order, ids without an item left out, so the id of each result
        // is looked for from the first id not yet answered on. Only an id of the same code
        // units is taken; once one is not found (the native side answers an id that was not
        // well-formed UTF-16 with the text it converted it to), the remaining results make
        // their own, so that the search stays linear in the list.
        internal List<Item> itemsMake(char* pIds, char* pText, long* pLengths, int iResults)
        {
            var items = new List<Item>(iResults);
            int iNext = 0;
            char* pNextId = pIds;
            bool boSearching = true;
            char* pNext = pText;
            long* pLength = pLengths;
            for (int i = 0; i < iResults; ++i)
            {
                string? sId = null;
                if (boSearching)
                {
                    sId = sAskedFind(pNext, *pLength, ref iNext, ref pNextId);
                    boSearching = sId != null;
                }
                sId ??= Text.stringMake(pNext, *pLength);
                pNext += *pLength++;
                string sName = Text.stringMake(pNext, *pLength);
                pNext += *pLength++;
                string sDescription = Text.stringMake(pNext, *pLength);
                pNext += *pLength++;
                items.Add(new Item(sId, sName, sDescription));
            }
            return items;
        }

        private void vAdd(string sItemId)
        {
            Text.vCheck(sItemId);
            int iLength = sItemId.Length;
            if (m_iCodeUnits + iLength > m_aText.Length)
            {
                Array.Resize(ref m_aText, Math.Max(2 * m_aText.Length, m_iCodeUnits + iLength));
            }
            if (m_iCount == m_aLengths.Length)
            {
                Array.Resize(ref m_aLengths, 2 * m_aLengths.Length);
                Array.Resize(ref m_asked, 2 * m_asked.Length);
            }
            fixed (char* pFrom = sItemId)
            fixed (char* pText = m_aText)
            {
                Buffer.MemoryCopy(pFrom, pText + m_iCodeUnits, 2L * (m_aText.Length - m_iCodeUnits),
                                  2L * iLength);
            }
            m_iCodeUnits += iLength;
            m_aLengths[m_iCount] = iLength;
            m_asked[m_iCount++].sId = sItemId;
        }

        // The caller's string of the first id from `iNext` on whose code units are the `iLength`
        // at `pId`, with `iNext` and `pNextId` moved past it; null, moving nothing, when there is
        // none.
        private string? sAskedFind(char* pId, long iLength, ref int iNext, ref char* pNextId)
        {
            char* pAsked = pNextId;
            for (int k = iNext; k < m_iCount; ++k)
            {
                int iAskedLength = m_aLengths[k];
                if (iAskedLength == iLength && Text.boSame(pAsked, pId, iAskedLength))
                {
                    iNext = k + 1;
                    pNextId = pAsked + iAskedLength;
                    return m_asked[k].sId;
                }
                pAsked += iAskedLength;
            }
            return null;
        }
    }
}
