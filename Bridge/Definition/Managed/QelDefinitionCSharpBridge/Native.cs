using System;
using System.Runtime.InteropServices;
using Qel.Interop;

namespace qel.bridge.definition
{
    // The functions of the native library that the administrator and write-access facades use.
    // Every function that can fail returns a status; 0 means success. Query results come as
    // one native buffer of UTF-16 text with three lengths per item (id, name, description),
    // freed with qelItemsFree.
    internal static unsafe class Native
    {
        private const string sLibrary = "QelDefinitionNative";
        private const int iErrorArgument = 2;

#if NETFRAMEWORK
        // The library of the process's bitness, for a program built for any CPU.
        static Native()
        {
            NativeLoader.Load();
        }
#endif

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        private static extern void qelVersionGet(out char* pText, out long iLength);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        private static extern int qelLevelConvert(int iLevel, out int iNativeLevel);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        private static extern int qelLevelFoldersSet(char* pSystem, int iSystemLength, char* pUser,
                                                     int iUserLength, char* pProject,
                                                     int iProjectLength);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelAdminInstanceGet(out AdminHandle admin);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelAdminItemGet(AdminHandle admin, char* pDefinitionId,
                                                   int iDefinitionIdLength, char* pItemId,
                                                   int iItemIdLength, out IntPtr pItems,
                                                   out char* pText, out long* pLengths,
                                                   out int iCount);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelAdminDefinitionCreate(AdminHandle admin, IntPtr pNode,
                                                            int iLevel);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessMove(IntPtr pSource, out IntPtr pWriteAccess);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessDefinitionCreate(IntPtr pWriteAccess,
                                                                  IntPtr pNode, int iLevel);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessItemSet(IntPtr pWriteAccess, char* pParentId,
                                                         int iParentIdLength, IntPtr pItem,
                                                         int iLevel);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessItemRemove(IntPtr pWriteAccess, char* pItemId,
                                                            int iItemIdLength, int iLevel);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelWriteAccessDefinitionCreateResult(IntPtr pWriteAccess,
                                                                        IntPtr pNode, int iLevel,
                                                                        out int iResult);

        // The native level for `level`: an illegal value is reported natively and gives the
        // project level.
        internal static int levelConvert(Level level)
        {
            int iNativeLevel;
            vCheck(qelLevelConvert((int)level, out iNativeLevel));
            return iNativeLevel;
        }

        // Fixes the folders that the process-wide administrator takes when it is created; refused
        // once it exists. The environment of a .NET process on Unix does not reach native code,
        // so hosts and tests that choose folders at run time hand them over here.
        internal static void vLevelFoldersSet(string sSystem, string sUser, string sProject)
        {
            int iStatus;
            fixed (char* pSystem = sSystem)
            fixed (char* pUser = sUser)
            fixed (char* pProject = sProject)
            {
                iStatus = qelLevelFoldersSet(pSystem, sSystem.Length, pUser, sUser.Length,
                                             pProject, sProject.Length);
            }
            vCheck(iStatus);
        }

        // The version of the native library, which the build gives the assemblies as well.
        internal static string sVersionGet()
        {
            char* pText;
            long iLength;
            qelVersionGet(out pText, out iLength);
            return Text.stringMake(pText, iLength);
        }

        // Raises the failure that a nonzero status stands for, with the native message: an
        // exception inside the native library surfaces as the runtime's error for native
        // exceptions.
        internal static void vCheck(int iStatus)
        {
            if (iStatus == 0)
            {
                return;
            }
            char* pText;
            long iLength;
            NativeEntryPoints.qelErrorGet(out pText, out iLength);
            string sMessage = Text.stringMake(pText, iLength);
            if (iStatus == iErrorArgument)
            {
                throw new ArgumentException(sMessage);
            }
            throw new SEHException(sMessage);
        }
    }
}
