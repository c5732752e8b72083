using System;
using System.Collections.Generic;

namespace qel.bridge.definition
{
    // Text between the managed side (UTF-16 strings) and native results.
    internal static unsafe class Text
    {
        internal const string sNullMessage = "NULLPTR is not supported for this conversion.";
        internal const string sSizeMessage = "Size of string exceeds INT_MAX.";

        // A string argument goes to the native side whole, by its length; null cannot.
        internal static void vCheck(string sText)
        {
            if (sText == null)
            {
                throw new ArgumentNullException((string)null, sNullMessage);
            }
        }

        // A managed string of exactly the `iLength` code units at `pText`.
        internal static string stringMake(char* pText, long iLength)
        {
            if (iLength > int.MaxValue)
            {
                throw new ArgumentOutOfRangeException((string)null, sSizeMessage);
            }
            return new string(pText, 0, (int)iLength);
        }

        // The items of a native result, in its order, each made from its id, name and
        // description converted in that order.
        internal static List<Item> itemsMake(char* pText, long* pLengths, int iCount)
        {
            var items = new List<Item>(iCount);
            char* pNext = pText;
            for (int i = 0; i < iCount; ++i)
            {
                string sId = stringMake(pNext, pLengths[3 * i]);
                pNext += pLengths[3 * i];
                string sName = stringMake(pNext, pLengths[3 * i + 1]);
                pNext += pLengths[3 * i + 1];
                string sDescription = stringMake(pNext, pLengths[3 * i + 2]);
                pNext += pLengths[3 * i + 2];
                items.Add(new Item(sId, sName, sDescription));
            }
            return items;
        }
    }
}
