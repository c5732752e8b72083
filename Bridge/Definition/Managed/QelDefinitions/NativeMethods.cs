using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using Qel.Interop;

namespace Qel.Definitions;

// The functions of the native library that the store and its edits use, with blittable
// arguments only. Every function that can fail returns a status: 0, or 1 for a failure inside
// the library and 2 for an argument it refused, after which qelErrorGet gives the message.
internal static unsafe class NativeMethods
{
    private const string Library = "QelDefinitionNative";
    private const int StatusArgument = 2;

    // The bits of a level's state in qelAdminLevelsGet.
    internal const long LevelExists = 1;
    internal const long LevelUnreadable = 2;
    internal const long LevelHeldUp = 4;

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int qelAdminCreateReporting(
        char* system, int systemLength, char* user, int userLength, char* project,
        int projectLength, delegate* unmanaged[Cdecl]<IntPtr, char*, int, char*, int, void> callback,
        IntPtr context, out IntPtr admin);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int qelAdminDefinitionCreateCause(StoreHandle admin, IntPtr node,
                                                             int level, out int result,
                                                             out int code, out char* text,
                                                             out long length);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int qelAdminDefinitionIdsGet(StoreHandle admin, out IntPtr ids,
                                                        out char* text, out long* lengths,
                                                        out int* levels, out int count);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int qelAdminTreesGet(StoreHandle admin, char* definitionId,
                                                int definitionIdLength, out IntPtr items,
                                                out char* text, out long* lengths,
                                                out int* levels, out int* parents,
                                                out int count);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int qelAdminLevelsGet(StoreHandle admin, char* definitionId,
                                                 int definitionIdLength, out IntPtr items,
                                                 out char* text, out long* lengths,
                                                 out long* values, out int count);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int qelAdminRefresh(StoreHandle admin, char* definitionId,
                                               int definitionIdLength);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int qelDefinitionIdLegal(char* definitionId, int definitionIdLength,
                                                    out int legal);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int qelWriteAccessLockCreated(IntPtr writeAccess, int level,
                                                         out int created);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int qelWriteAccessDiscard(IntPtr writeAccess);

    // The same for an edit that stays open afterwards.
    [DllImport(Library, EntryPoint = "qelWriteAccessDiscard")]
    internal static extern int qelWriteAccessRevert(EditHandle writeAccess);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    private static extern int qelItemCreate(char* id, int idLength, char* name, int nameLength,
                                            char* description, int descriptionLength,
                                            out IntPtr item);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern void qelItemFree(IntPtr item);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    private static extern int qelNodeCreate(IntPtr item, out IntPtr node);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern void qelNodeFree(IntPtr node);

    // Raises what a nonzero status stands for, with the native message.
    internal static void Check(int status)
    {
        if (status == 0)
        {
            return;
        }
        NativeEntryPoints.qelErrorGet(out char* text, out long length);
        string message = StringMake(text, length);
        if (status == StatusArgument)
        {
            throw new ArgumentException(message);
        }
        throw new InvalidOperationException(message);
    }

    internal static string StringMake(char* text, long length)
    {
        if (length > int.MaxValue)
        {
            throw new ArgumentOutOfRangeException(nameof(length), "Size of string exceeds INT_MAX.");
        }
        return new string(text, 0, (int)length);
    }

    // The items of a native result: three texts per item, one after the other.
    internal static List<DefinitionItem> ItemsMake(char* text, long* lengths, int count)
    {
        var items = new List<DefinitionItem>(count);
        for (int i = 0; i < count; ++i)
        {
            items.Add(ItemMake(ref text, ref lengths));
        }
        return items;
    }

    // The item whose texts start at `text`, moving both past it.
    internal static DefinitionItem ItemMake(ref char* text, ref long* lengths)
    {
        string id = StringMake(text, lengths[0]);
        text += lengths[0];
        string name = StringMake(text, lengths[1]);
        text += lengths[1];
        string description = StringMake(text, lengths[2]);
        text += lengths[2];
        lengths += 3;
        return new DefinitionItem(id, name, description);
    }

    // A native item of `item`, to be freed with qelItemFree.
    internal static IntPtr ItemCreate(DefinitionItem item)
    {
        IntPtr native;
        int status;
        fixed (char* id = item.Id)
        fixed (char* name = item.Name)
        fixed (char* description = item.Description)
        {
            status = qelItemCreate(id, item.Id.Length, name, item.Name.Length, description,
                                   item.Description.Length, out native);
        }
        Check(status);
        return native;
    }

    // A native node of `item` alone, to be freed with qelNodeFree.
    internal static IntPtr NodeCreate(DefinitionItem item)
    {
        IntPtr native = ItemCreate(item);
        try
        {
            Check(qelNodeCreate(native, out IntPtr node));
            return node;
        }
        finally
        {
            qelItemFree(native);
        }
    }

    // The fixed text of an edit's result.
    internal static string EditText(DefinitionEditResult result)
    {
        Check(NativeEntryPoints.qelEditResultText((int)result, out char* text, out long length));
        return StringMake(text, length);
    }

    // The operating system's error `code` with its text from the native library as an exception,
    // as .NET makes them itself: a Win32Exception with the Windows error code on Windows, an
    // IOException whose HResult is the errno value elsewhere. Null for 0, no cause.
    internal static Exception? SystemCauseMake(int code, char* text, long length)
    {
        if (code == 0)
        {
            return null;
        }
        string message = StringMake(text, length);
        return OperatingSystem.IsWindows()
                   ? new System.ComponentModel.Win32Exception(code, message)
                   : new System.IO.IOException(message, code);
    }

    // The fixed text of a save's outcome.
    internal static string SaveText(DefinitionSaveOutcome outcome)
    {
        Check(NativeEntryPoints.qelSaveOutcomeText((int)outcome, out char* text, out long length));
        return StringMake(text, length);
    }

    internal static string LevelName(DefinitionLevel level)
    {
        return level switch
        {
            DefinitionLevel.System => "system",
            DefinitionLevel.User => "user",
            _ => "project",
        };
    }
}

// Owns one native administrator reference of a store.
internal sealed class StoreHandle : SafeHandle
{
    internal StoreHandle(IntPtr admin) : base(IntPtr.Zero, true)
    {
        SetHandle(admin);
    }

    public override bool IsInvalid => handle == IntPtr.Zero;

    protected override bool ReleaseHandle()
    {
        NativeEntryPoints.qelAdminFree(handle);
        return true;
    }
}

// Owns one native write access. Released without a commit, its edits are discarded: the locked
// levels are read again from their documents, which stay as they are, and the locks go.
internal sealed class EditHandle : SafeHandle
{
    internal EditHandle(IntPtr writeAccess) : base(IntPtr.Zero, true)
    {
        SetHandle(writeAccess);
    }

    public override bool IsInvalid => handle == IntPtr.Zero;

    // The pointer for a native call, which the handle is kept from releasing until the use is
    // disposed, as the marshaller does for a safe handle passed as such.
    internal Use Enter()
    {
        bool added = false;
        DangerousAddRef(ref added);
        return new Use(this);
    }

    internal readonly struct Use : IDisposable
    {
        private readonly EditHandle _handle;

        internal Use(EditHandle handle)
        {
            _handle = handle;
        }

        internal IntPtr Pointer => _handle.DangerousGetHandle();

        public void Dispose() => _handle.DangerousRelease();
    }

    protected override bool ReleaseHandle()
    {
        NativeMethods.qelWriteAccessDiscard(handle);
        NativeEntryPoints.qelWriteAccessFree(handle);
        return true;
    }
}
