using System;
using System.Runtime.InteropServices;

namespace Qel.Interop
{
    // The entry points of the native library that both managed layers call, declared once and
    // compiled into each of them (see QelDefinitionC.h for what they do). Every function that
    // can fail returns a status, 0 on success, after which qelErrorGet gives the message.
    // Administrators go in as safe handles, which stay valid for the length of a call; write
    // accesses as pointers, which each layer keeps alive itself.
    internal static unsafe class NativeEntryPoints
    {
        private const string Library = "QelDefinitionNative";

#if NETFRAMEWORK
        // The library of the process's bitness, for a program built for any CPU.
        static NativeEntryPoints()
        {
            qel.bridge.definition.NativeLoader.Load();
        }
#endif

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void qelErrorGet(out char* pText, out long iLength);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void qelAdminFree(IntPtr pAdmin);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelAdminHasDefinition(SafeHandle admin, char* pDefinitionId,
                                                         int iDefinitionIdLength, out int boHas);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelAdminItemsGet(SafeHandle admin, char* pDefinitionId,
                                                    int iDefinitionIdLength, char* pItemIds,
                                                    int* pItemIdLengths, int iItemIdCount,
                                                    out IntPtr pItems, out char* pText,
                                                    out long* pLengths, out int iCount);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelAdminDefinitionCreateResult(SafeHandle admin, IntPtr pNode,
                                                                  int iLevel, out int iResult);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelAdminWriteAccessGet(SafeHandle admin, char* pDefinitionId,
                                                          int iDefinitionIdLength,
                                                          out IntPtr pWriteAccess);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelAdminWatchStart(SafeHandle admin);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelAdminChangesSubscribe(SafeHandle admin,
                                                            out IntPtr pChanges);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelChangesWait(IntPtr pChanges, out char* pDefinitionId,
                                                  out long iDefinitionIdLength, out int iLevels,
                                                  out int boClosed);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void qelChangesClose(IntPtr pChanges);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void qelChangesFree(IntPtr pChanges);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void qelItemsFree(IntPtr pItems);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void qelWriteAccessFree(IntPtr pWriteAccess);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessLock(IntPtr pWriteAccess, int iLevel,
                                                      out int boLocked);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessLockFailureGet(IntPtr pWriteAccess, int iLevel,
                                                                out int iFailure);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessLockCauseGet(IntPtr pWriteAccess, int iLevel,
                                                              out int iCode, out char* pText,
                                                              out long iLength);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessSaveCauseGet(IntPtr pWriteAccess, int iLevel,
                                                              out int iCode, out char* pText,
                                                              out long iLength);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessItemGet(IntPtr pWriteAccess, char* pItemId,
                                                         int iItemIdLength, out IntPtr pItems,
                                                         out char* pText, out long* pLengths,
                                                         out int iCount);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessItemSetResult(IntPtr pWriteAccess,
                                                               char* pParentId,
                                                               int iParentIdLength, IntPtr pItem,
                                                               int iLevel, out int iResult);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessItemRemoveResult(IntPtr pWriteAccess,
                                                                  char* pItemId,
                                                                  int iItemIdLength, int iLevel,
                                                                  out int iResult);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessRelease(IntPtr pWriteAccess, int* pOutcomes,
                                                         int iOutcomeCount);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelEditResultText(int iResult, out char* pText,
                                                     out long iLength);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelSaveOutcomeText(int iOutcome, out char* pText,
                                                      out long iLength);
    }

    // The loop of a thread that hands queued changes to a layer's handlers: waits for each
    // change, gives its definition id and levels (bits 1 << level) to `deliver`, and releases
    // the queue once it is closed. `check` raises the layer's exception for a failed status.
    internal static unsafe class ChangeQueue
    {
        internal static void Drain(IntPtr pChanges, Action<string, int> deliver,
                                   Action<int> check)
        {
            try
            {
                for (;;)
                {
                    char* pDefinitionId;
                    long iLength;
                    int iLevels;
                    int boClosed;
                    check(NativeEntryPoints.qelChangesWait(pChanges, out pDefinitionId,
                                                           out iLength, out iLevels,
                                                           out boClosed));
                    if (boClosed != 0)
                    {
                        return;
                    }
                    if (iLength > int.MaxValue)
                    {
                        throw new ArgumentOutOfRangeException(nameof(iLength),
                                                              "Size of string exceeds INT_MAX.");
                    }
                    deliver(new string(pDefinitionId, 0, (int)iLength), iLevels);
                }
            }
            finally
            {
                NativeEntryPoints.qelChangesFree(pChanges);
            }
        }
    }
}
