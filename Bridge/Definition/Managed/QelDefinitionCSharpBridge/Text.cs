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

        // A managed string of exactly the `iLength` code units at `pText`.
        internal static string stringMake(char* pText, long iLength)
        {
            if (iLength > int.MaxValue)
            {
                throw new ArgumentOutOfRangeException(null, sSizeMessage);
            }
            return new string(pText, 0, (int)iLength);
        }

        // Whether the `iLength` code units at `pA` and at `pB` are the same. On .NET the
        // runtime's vectorised comparison; in the .NET Framework build, which has none and runs
        // on Mono too, four code units at a time by walking pointers, which Mono compiles to a
        // tighter loop than one that indexes.
        internal static bool boSame(char* pA, char* pB, int iLength)
        {
#if NETFRAMEWORK
            ulong* pA4 = (ulong*)pA;
            ulong* pB4 = (ulong*)pB;
            for (ulong* pEnd4 = pA4 + (iLength >> 2); pA4 < pEnd4; ++pA4, ++pB4)
            {
                if (*pA4 != *pB4)
                {
                    return false;
                }
            }
            char* pBUnit = (char*)pB4;
            for (char* pAUnit = (char*)pA4, pEnd = pA + iLength; pAUnit < pEnd;
                 ++pAUnit, ++pBUnit)
            {
                if (*pAUnit != *pBUnit)
                {
                    return false;
                }
            }
            return true;
#else
            return new ReadOnlySpan<char>(pA, iLength).SequenceEqual(
                new ReadOnlySpan<char>(pB, iLength));
#endif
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
