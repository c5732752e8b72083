using System;
using System.Runtime.InteropServices;
using Microsoft.Win32.SafeHandles;

namespace qel.bridge.definition
{
    // The functions of the native library that items and nodes use. Every function that can
    // fail returns a status; 0 means success.
    internal static unsafe class ItemsNative
    {
        private const string sLibrary = "QelDefinitionNative";
        private const int iErrorArgument = 2;

#if NETFRAMEWORK
        // The library of the process's bitness, for a program built for any CPU.
        static ItemsNative()
        {
            NativeLoader.Load();
        }
#endif

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelItemCreate(char* pId, int iIdLength, char* pName,
                                                 int iNameLength, char* pDescription,
                                                 int iDescriptionLength, out ItemHandle item);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void qelItemFree(IntPtr pItem);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelNodeCreate(ItemHandle item, out NodeHandle node);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelNodeItemAdd(NodeHandle node, ItemHandle item);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int qelNodeNodeAdd(NodeHandle node, NodeHandle child);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void qelNodeFree(IntPtr pNode);

        [DllImport(sLibrary, CallingConvention = CallingConvention.Cdecl)]
        private static extern void qelErrorGet(out char* pText, out long iLength);

        // Raises the failure that a nonzero status stands for, with the native message.
        internal static void vCheck(int iStatus)
        {
            if (iStatus == 0)
            {
                return;
            }
            char* pText;
            long iLength;
            qelErrorGet(out pText, out iLength);
            string sMessage = new string(pText, 0, checked((int)iLength));
            if (iStatus == iErrorArgument)
            {
                throw new ArgumentException(sMessage);
            }
            throw new SEHException(sMessage);
        }
    }

    // Owns one native item; the runtime frees it when the handle is released or finalized.
    internal sealed class ItemHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        private ItemHandle() : base(true) {}

        protected override bool ReleaseHandle()
        {
            ItemsNative.qelItemFree(handle);
            return true;
        }
    }

    // Owns one native node with its subtree.
    internal sealed class NodeHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        private NodeHandle() : base(true) {}

        protected override bool ReleaseHandle()
        {
            ItemsNative.qelNodeFree(handle);
            return true;
        }
    }
}
