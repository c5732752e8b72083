// The managed facade beside its floor: itemGet and itemsGet of 1,000 random ids from managed
// code, against the same calls of the C interface made from C++ (qel_facade_floor), in one
// process, on one administrator and one generated definition. Prints one table row per figure
// with the median of the repetitions, in the layout of the native benchmarks' summary.
//
// The level folders come from QEL_SYSTEM_DIR, QEL_USER_DIRS and QEL_PROJECT_DIR; the project
// folder's Definitions folder must exist. Arguments: [items] [repetitions].

using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Runtime.InteropServices;
using System.Text;
using qel.bridge.definition;

static unsafe class FacadeBench
{
    private const string sDefinitionId = "facade";
    private const int iIds = 1000;
    // itemsGet calls per measurement, so that each measurement lasts long enough to time.
    private const int iListCalls = 10;

    [DllImport("qel_facade_floor", CallingConvention = CallingConvention.Cdecl)]
    private static extern long qelBenchItemGetFloor(char* pDefinitionId, int iDefinitionIdLength,
                                                    char* pIds, int* pIdLengths, int iCount,
                                                    out long iTextLength);

    [DllImport("qel_facade_floor", CallingConvention = CallingConvention.Cdecl)]
    private static extern long qelBenchItemsGetFloor(char* pDefinitionId, int iDefinitionIdLength,
                                                     char* pIds, int* pIdLengths, int iCount,
                                                     out long iTextLength);

    private const string sLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

    // Letters up to a length of 10 to 60 characters, with a space now and then unless it is an id.
    private static string sTextMake(Random random, string sStart, bool boSpaces)
    {
        var text = new StringBuilder(sStart);
        int iLength = random.Next(10, 61);
        while (text.Length < iLength)
        {
            bool boSpace = boSpaces && text.Length > 0 && random.Next(6) == 0;
            text.Append(boSpace ? ' ' : sLetters[random.Next(sLetters.Length)]);
        }
        return text.ToString();
    }

    // Ids start with the zero-padded index, so that they sort like indexes.
    private static string sIdOf(int iIndex)
    {
        return sTextMake(new Random(iIndex), iIndex.ToString("D7") + "-", false);
    }

    private static Item itemOf(int iIndex, Random random)
    {
        return new Item(sIdOf(iIndex), sTextMake(random, "", true), sTextMake(random, "", true));
    }

    // `iItems` items in three levels of nesting below the root.
    private static Node treeMake(int iItems)
    {
        var random = new Random(iItems);
        var root = new Node(new Item(sDefinitionId, "Benchmark definition", "Generated items"));
        int iFanOut = 1;
        while (iFanOut + iFanOut * iFanOut + iFanOut * iFanOut * iFanOut < iItems)
        {
            ++iFanOut;
        }
        int k = 0;
        for (int a = 0; a < iFanOut && k < iItems; ++a)
        {
            var first = new Node(itemOf(k++, random));
            for (int b = 0; b < iFanOut && k < iItems; ++b)
            {
                var second = new Node(itemOf(k++, random));
                for (int c = 0; c < iFanOut && k < iItems; ++c)
                {
                    second.vNodeAdd(itemOf(k++, random));
                }
                first.vNodeAdd(second);
            }
            root.vNodeAdd(first);
        }
        return root;
    }

    // Collects the garbage of what ran before, so that no collection of it runs beside the next
    // measurement: a measurement pays for the collections of its own garbage only.
    private static void vQuiet()
    {
        GC.Collect();
        GC.WaitForPendingFinalizers();
    }

    private static double dMedian(List<double> values)
    {
        values.Sort();
        int n = values.Count;
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    private static double dNanosecondsSince(long iStart)
    {
        return (Stopwatch.GetTimestamp() - iStart) * 1e9 / Stopwatch.Frequency;
    }

    private static long iTextLength(Item item)
    {
        return item.sId.Length + item.sName.Length + item.sDescription.Length;
    }

    private static string sRow(string sScenario, int iItems, double dOurs, double dFloor,
                               string sUnit, double dTarget)
    {
        double dRatio = dOurs / dFloor;
        return string.Format("| {0} | {1} | {2:F1} ns/{3} | {4:F1} ns/{3} | {5:F2} | <= {6:F1} | {7} |",
                             sScenario, iItems, dOurs, sUnit, dFloor, dRatio, dTarget,
                             dRatio <= dTarget ? "met" : "MISSED");
    }

    private static int Main(string[] args)
    {
        int iItems = args.Length > 0 ? int.Parse(args[0]) : 100000;
        int iRepetitions = args.Length > 1 ? int.Parse(args[1]) : 15;
        using (AdminWrapper wrapper = AdminWrapper.instanceGet())
        {
            var admin = new Admin(wrapper);
            admin.vDefinitionCreate(treeMake(iItems), Level.iProject);

            // Three in four ids name an item, the others none.
            var random = new Random(1);
            var ids = new List<string>();
            var idBuffer = new StringBuilder();
            var idLengths = new int[iIds];
            for (int i = 0; i < iIds; ++i)
            {
                int iIndex = random.Next(iItems) + (random.Next(4) == 0 ? iItems : 0);
                string sId = sIdOf(iIndex);
                ids.Add(sId);
                idBuffer.Append(sId);
                idLengths[i] = sId.Length;
            }
            string sIds = idBuffer.ToString();

            var itemGetOurs = new List<double>();
            var itemGetFloor = new List<double>();
            var itemsGetOurs = new List<double>();
            var itemsGetFloor = new List<double>();
            bool boSame = true;
            // The first round warms up and is not counted.
            for (int iRound = 0; iRound <= iRepetitions; ++iRound)
            {
                long iOursText = 0;
                vQuiet();
                long iStart = Stopwatch.GetTimestamp();
                foreach (string sId in ids)
                {
                    Item? item = admin.itemGet(sDefinitionId, sId);
                    iOursText += item == null ? 0 : iTextLength(item);
                }
                double dItemGetOurs = dNanosecondsSince(iStart);

                long iListText = 0;
                vQuiet();
                iStart = Stopwatch.GetTimestamp();
                for (int i = 0; i < iListCalls; ++i)
                {
                    foreach (Item item in admin.itemsGet(sDefinitionId, ids))
                    {
                        iListText += iTextLength(item);
                    }
                }
                double dItemsGetOurs = dNanosecondsSince(iStart);

                long iFloorText, iFloorListText = 0;
                double dItemGetFloor, dItemsGetFloor = 0;
                vQuiet();
                fixed (char* pDefinitionId = sDefinitionId)
                fixed (char* pIds = sIds)
                fixed (int* pIdLengths = idLengths)
                {
                    dItemGetFloor = qelBenchItemGetFloor(pDefinitionId, sDefinitionId.Length, pIds,
                                                         pIdLengths, iIds, out iFloorText);
                    for (int i = 0; i < iListCalls; ++i)
                    {
                        long iText;
                        dItemsGetFloor += qelBenchItemsGetFloor(
                            pDefinitionId, sDefinitionId.Length, pIds, pIdLengths, iIds,
                            out iText);
                        iFloorListText += iText;
                    }
                }
                boSame = boSame && dItemGetFloor >= 0 && dItemsGetFloor >= 0 &&
                         iOursText == iFloorText && iListText == iFloorListText &&
                         iListText == iListCalls * iOursText && iOursText > 0;
                if (iRound == 0)
                {
                    continue;
                }
                itemGetOurs.Add(dItemGetOurs / iIds);
                itemGetFloor.Add(dItemGetFloor / iIds);
                itemsGetOurs.Add(dItemsGetOurs / (iListCalls * iIds));
                itemsGetFloor.Add(dItemsGetFloor / (iListCalls * iIds));
            }
            if (!boSame)
            {
                Console.Error.WriteLine("The managed calls and the native ones answered differently.");
                return 1;
            }
            string sRuntime = Type.GetType("Mono.Runtime") != null
                                  ? "Mono"
                                  : ".NET " + Environment.Version.ToString(2);
            Console.WriteLine(sRow("6 itemGet from managed code, " + sRuntime, iItems,
                                   dMedian(itemGetOurs), dMedian(itemGetFloor), "call", 3.0));
            Console.WriteLine(sRow("6 itemsGet of 1,000 from managed code, " + sRuntime, iItems,
                                   dMedian(itemsGetOurs), dMedian(itemsGetFloor), "id", 1.5));
        }
        return 0;
    }
}
