using System;
using System.Collections.Generic;

namespace qel.bridge.definition
{
    // Text between the managed side (UTF-16 strings) and native results.
    internal static unsafe class Text
    {
        internal const string sNullMessage = "NULLPTR is not supported for this conversion.";
        internal const string sSizeMessage = "Size of string exceeds INT_MAX.";

        // Buffers that a thread keeps for the ids of its next list query, when they are small
        // enough to keep.
        private const int iKeptCodeUnits = 1 << 16;
        [ThreadStatic] private static char[]? s_aIds;
        [ThreadStatic] private static int[]? s_aIdLengths;

        // A string argument goes to the native side whole, by its length; null cannot.
        internal static void vCheck(string? sText)
        {
            if (sText == null)
            {
                throw new ArgumentNullException(null, sNullMessage);
            }
        }

        // Any other argument that must not be null is refused by its name, before anything
        // reaches the native side.
        internal static void vArgumentCheck(object? argument, string sName)
        {
            if (argument == null)
            {
                throw new ArgumentNullException(sName);
            }
        }

        // The ids of `itemIds` in list order, one after the other in `aIds`, with the length of
        // each in `aLengths`: `iCount` ids of `iCodeUnits` code units in all. The arrays may be
        // longer; they are the thread's kept buffers, taken out of its keeping until vIdsKeep
        // hands them back, so that a query made while the ids are enumerated gets buffers of its
        // own. A null id raises before anything reaches the native side.
        internal static void vIdsPack(IEnumerable<string> itemIds, out char[] aIds,
                                      out int[] aLengths, out int iCount, out int iCodeUnits)
        {
            aIds = s_aIds ?? new char[1024];
            aLengths = s_aIdLengths ?? new int[64];
            s_aIds = null;
            s_aIdLengths = null;
            iCount = 0;
            iCodeUnits = 0;
            foreach (string sItemId in itemIds)
            {
                vCheck(sItemId);
                int iLength = sItemId.Length;
                if (iCodeUnits + iLength > aIds.Length)
                {
                    Array.Resize(ref aIds, Math.Max(2 * aIds.Length, iCodeUnits + iLength));
                }
                if (iCount == aLengths.Length)
                {
                    Array.Resize(ref aLengths, 2 * aLengths.Length);
                }
                sItemId.CopyTo(0, aIds, iCodeUnits, iLength);
                iCodeUnits += iLength;
                aLengths[iCount++] = iLength;
            }
        }

        // Keeps the buffers of vIdsPack for the thread's next list query, unless they grew too
        // large to keep.
        internal static void vIdsKeep(char[] aIds, int[] aLengths)
        {
            if (aIds.Length <= iKeptCodeUnits)
            {
                s_aIds = aIds;
                s_aIdLengths = aLengths;
            }
        }

        // A managed string of exactly the `iLength` code units at `pText`.
        internal static string stringMake(char* pText, long iLength)
        {
            if (iLength > int.MaxValue)
            {
                throw new ArgumentOutOfRangeException(null, sSizeMessage);
            }
            return new string(pText, 0, (int)iLength);
        }

        // The items of a native result, in its order, each made from its id, name and
        // description converted in that order.
        internal static List<Item> itemsMake(char* pText, long* pLengths, int iCount)
        {
            var items = new List<Item>(iCount);
            char* pNext = pText;
            long* pLength = pLengths;
            for (int i = 0; i < iCount; ++i)
            {
                string sId = stringMake(pNext, *pLength);
                pNext += *pLength++;
                string sName = stringMake(pNext, *pLength);
                pNext += *pLength++;
                string sDescription = stringMake(pNext, *pLength);
                pNext += *pLength++;
                items.Add(new Item(sId, sName, sDescription));
            }
            return items;
        }

        // The one item of a native result of at most one item, or null.
        internal static Item? itemMake(char* pText, long* pLengths, int iCount)
        {
            if (iCount == 0)
            {
                return null;
            }
            string sId = stringMake(pText, pLengths[0]);
            string sName = stringMake(pText + pLengths[0], pLengths[1]);
            string sDescription = stringMake(pText + pLengths[0] + pLengths[1], pLengths[2]);
            return new Item(sId, sName, sDescription);
        }
    }
}
