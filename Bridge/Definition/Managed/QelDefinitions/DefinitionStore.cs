using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Diagnostics.CodeAnalysis;
using System.IO;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Threading;
using Qel.Interop;

namespace Qel.Definitions;

/// <summary>
/// Definitions stored as one XML document per level (system, user, project) below the folders
/// of <see cref="DefinitionStoreOptions"/>, read through one merged view in which the highest
/// level wins item by item. Each store has an administrator of its own: stores over the same
/// folders, in this process or others, keep their edits apart through file locks. Safe to use
/// from several threads at once; dispose it when done.
/// </summary>
/// <remarks>
/// <para>Freshness: a definition is read on first use and then answered from memory. While the
/// store watches (<see cref="DefinitionStoreOptions.WatchChanges"/>, on by default), a save of
/// one of its documents by any process marks it, and the next query reads the changed documents
/// again: the answer is at most as old as the file system's change notice (milliseconds on a
/// local disk; folders without notices, such as network shares, are compared at an interval).
/// Watching costs one thread and one file-system watch per level folder. A store that does not
/// watch answers what it read until <see cref="Refresh"/> or <see cref="Edit"/>.</para>
/// <para>Visibility: the store's readers see an open edit's changes at once, before it commits;
/// a discarded edit takes them back. Other stores and processes see them once committed.</para>
/// <para>Errors: refused edits throw <see cref="DefinitionException"/> (and
/// <see cref="DefinitionLockException"/> for locks), failed saves
/// <see cref="DefinitionSaveException"/>; queries of an unknown definition or item answer
/// empty or throw <see cref="KeyNotFoundException"/>. A document that cannot be read is left out
/// of the merged view, and <see cref="GetLevels"/> tells it.</para>
/// <para>Reports: the native library's reports of violated preconditions go to
/// <see cref="DefinitionStoreOptions.ReportHandler"/>, and nowhere without one: the store
/// writes nothing to the standard streams.</para>
/// </remarks>
public sealed class DefinitionStore : IDefinitionStore, IDisposable
{
    // The report handlers of the stores that have one, by the key that the native side hands
    // back with each report; a store's entry goes when it is disposed.
    private static readonly ConcurrentDictionary<long, Action<DefinitionReport>> s_reportHandlers =
        new();
    private static long s_lastReports;

    private readonly StoreHandle _handle;
    // This store's key in s_reportHandlers, 0 for none.
    private readonly long _reports;
    private readonly object _watchLock = new();
    private EventHandler<DefinitionStoreChangedEventArgs>? _changed;
    // The queue that the delivering thread waits on, while there are handlers.
    private IntPtr _changes;
    private bool _watching;

    /// <summary>Makes a store over the folders of <paramref name="options"/>; reads no
    /// document yet.</summary>
    /// <param name="options">The directories of the levels.</param>
    /// <exception cref="ArgumentNullException"><paramref name="options"/> is null.</exception>
    public unsafe DefinitionStore(DefinitionStoreOptions options)
    {
        ArgumentNullException.ThrowIfNull(options);
        string system = FullPath(options.SystemDirectory);
        string user = FullPath(options.UserDirectory);
        string project = FullPath(options.ProjectDirectory);
        IntPtr admin;
        int status;
        delegate* unmanaged[Cdecl]<IntPtr, char*, int, char*, int, void> callback = null;
        if (options.ReportHandler is Action<DefinitionReport> handler)
        {
            _reports = Interlocked.Increment(ref s_lastReports);
            s_reportHandlers[_reports] = handler;
            callback = &Report;
        }
        fixed (char* pSystem = system)
        fixed (char* pUser = user)
        fixed (char* pProject = project)
        {
            status = NativeMethods.qelAdminCreateReporting(pSystem, system.Length, pUser,
                                                           user.Length, pProject, project.Length,
                                                           callback, (IntPtr)_reports, out admin);
        }
        if (status != 0)
        {
            s_reportHandlers.TryRemove(_reports, out _);
        }
        NativeMethods.Check(status);
        _handle = new StoreHandle(admin);
        if (options.WatchChanges)
        {
            lock (_watchLock)
            {
                WatchOn();
            }
        }
    }

    // Whether a thread delivers changes to handlers.
    internal bool Delivering
    {
        get
        {
            lock (_watchLock)
            {
                return _changes != IntPtr.Zero;
            }
        }
    }

    // The handle for a native call; a disposed store says so by its own name.
    private StoreHandle Handle
    {
        get
        {
            ObjectDisposedException.ThrowIf(_handle.IsClosed, this);
            return _handle;
        }
    }

    /// <summary>Raised when a definition that this store read or looked for changed, by this
    /// process or another, on a background thread of the store's, never while the store is
    /// busy, so that handlers may query it. The first handler switches watching on when the
    /// options left it off; it stays on until the store is disposed. A handler that throws is
    /// left out of that change; the others still hear of it. Adding or removing null does
    /// nothing.</summary>
    public event EventHandler<DefinitionStoreChangedEventArgs>? DefinitionChanged
    {
        add
        {
            if (value == null)
            {
                return;
            }
            lock (_watchLock)
            {
                ObjectDisposedException.ThrowIf(_handle.IsClosed, this);
                if (_changed == null)
                {
                    WatchStart();
                }
                _changed += value;
            }
        }
        remove
        {
            if (value == null)
            {
                return;
            }
            lock (_watchLock)
            {
                if (_changed == null)
                {
                    return;
                }
                _changed -= value;
                if (_changed == null)
                {
                    WatchStop();
                }
            }
        }
    }

    /// <summary>The definitions that the level folders hold, in ascending ordinal order of
    /// their ids. Reads no document.</summary>
    /// <returns>A new list.</returns>
    public unsafe IReadOnlyList<DefinitionInfo> GetDefinitions()
    {
        NativeMethods.Check(NativeMethods.qelAdminDefinitionIdsGet(
            Handle, out IntPtr ids, out char* text, out long* lengths, out int* levels,
            out int count));
        try
        {
            var definitions = new List<DefinitionInfo>(count);
            for (int i = 0; i < count; ++i)
            {
                string id = NativeMethods.StringMake(text, lengths[i]);
                text += lengths[i];
                definitions.Add(new DefinitionInfo(id, LevelsOf(levels[i])));
            }
            return definitions;
        }
        finally
        {
            NativeEntryPoints.qelItemsFree(ids);
        }
    }

    /// <summary>Whether some level holds the definition, reading it if needed.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <returns>True when it exists.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="definitionId"/> is
    /// null.</exception>
    public unsafe bool Contains(string definitionId)
    {
        ArgumentNullException.ThrowIfNull(definitionId);
        int has;
        int status;
        fixed (char* pId = definitionId)
        {
            status = NativeEntryPoints.qelAdminHasDefinition(Handle, pId, definitionId.Length,
                                                         out has);
        }
        NativeMethods.Check(status);
        return has != 0;
    }

    /// <summary>The item as the merged view shows it.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <param name="itemId">The item's id.</param>
    /// <returns>A copy of the item.</returns>
    /// <exception cref="ArgumentNullException">An id is null.</exception>
    /// <exception cref="KeyNotFoundException">The definition or the item is unknown.</exception>
    public DefinitionItem GetItem(string definitionId, string itemId)
    {
        if (!TryGetItem(definitionId, itemId, out DefinitionItem? item))
        {
            throw new KeyNotFoundException(
                Contains(definitionId)
                    ? $"The definition '{definitionId}' has no item '{itemId}'."
                    : $"No level holds the definition '{definitionId}'.");
        }
        return item;
    }

    /// <summary>The item as the merged view shows it, if there is one.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <param name="itemId">The item's id.</param>
    /// <param name="item">A copy of the item, or null.</param>
    /// <returns>False when the definition or the item is unknown.</returns>
    /// <exception cref="ArgumentNullException">An id is null.</exception>
    public bool TryGetItem(string definitionId, string itemId,
                           [NotNullWhen(true)] out DefinitionItem? item)
    {
        ArgumentNullException.ThrowIfNull(itemId);
        IReadOnlyList<DefinitionItem> items = GetItems(definitionId, new[] { itemId });
        item = items.Count == 0 ? null : items[0];
        return item != null;
    }

    /// <summary>The items of <paramref name="itemIds"/> that exist, in the order asked,
    /// repeats kept, served in one pass.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <param name="itemIds">The ids wanted.</param>
    /// <returns>A new list of copies; empty for an unknown definition.</returns>
    /// <exception cref="ArgumentNullException">An argument or an id is null.</exception>
    public unsafe IReadOnlyList<DefinitionItem> GetItems(string definitionId,
                                                         IEnumerable<string> itemIds)
    {
        ArgumentNullException.ThrowIfNull(definitionId);
        ArgumentNullException.ThrowIfNull(itemIds);
        var idLengths = new List<int>();
        var buffer = new System.Text.StringBuilder();
        foreach (string itemId in itemIds)
        {
            if (itemId == null)
            {
                throw new ArgumentNullException(nameof(itemIds), "An item id is null.");
            }
            buffer.Append(itemId);
            idLengths.Add(itemId.Length);
        }
        string ids = buffer.ToString();
        int[] lengthArray = idLengths.ToArray();
        StoreHandle handle = Handle;
        IntPtr items;
        char* text;
        long* lengths;
        int count;
        int status;
        fixed (char* pDefinitionId = definitionId)
        fixed (char* pIds = ids)
        fixed (int* pIdLengths = lengthArray)
        {
            status = NativeEntryPoints.qelAdminItemsGet(handle, pDefinitionId, definitionId.Length,
                                                    pIds, pIdLengths, lengthArray.Length,
                                                    out items, out text, out lengths, out count);
        }
        try
        {
            NativeMethods.Check(status);
            return NativeMethods.ItemsMake(text, lengths, count);
        }
        finally
        {
            NativeEntryPoints.qelItemsFree(items);
        }
    }

    /// <summary>The definition's merged tree: every place that some level holds (places are
    /// matched by the path of ids from the root), with the item and level of the highest level
    /// holding it.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <returns>The root, carrying the definition itself, or null for an unknown
    /// definition.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="definitionId"/> is
    /// null.</exception>
    public DefinitionNode? GetTree(string definitionId)
    {
        Dictionary<DefinitionLevel, LevelNode> trees = LevelTreesGet(definitionId);
        if (trees.Count == 0)
        {
            return null;
        }
        var root = new Place();
        // The highest level that holds each id: the merged view answers from its place there.
        var winners = new Dictionary<string, DefinitionLevel>(StringComparer.Ordinal);
        foreach (KeyValuePair<DefinitionLevel, LevelNode> tree in trees)
        {
            root.Merge(tree.Value, tree.Key);
            tree.Value.LevelsNote(winners, tree.Key);
        }
        return root.NodeMake(winners, true);
    }

    /// <summary>The state of each level of the definition, system, user and project in this
    /// order: its document, whether it exists, and whether it is unreadable or was held up by
    /// another process's save. Reads the definition if needed.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <returns>Three states, also for an unknown definition.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="definitionId"/> is
    /// null.</exception>
    public unsafe IReadOnlyList<DefinitionLevelState> GetLevels(string definitionId)
    {
        ArgumentNullException.ThrowIfNull(definitionId);
        StoreHandle handle = Handle;
        IntPtr items;
        char* text;
        long* lengths;
        long* values;
        int count;
        int status;
        fixed (char* pId = definitionId)
        {
            status = NativeMethods.qelAdminLevelsGet(handle, pId, definitionId.Length, out items,
                                                     out text, out lengths, out values,
                                                     out count);
        }
        try
        {
            NativeMethods.Check(status);
            var states = new List<DefinitionLevelState>(count);
            for (int i = 0; i < count; ++i)
            {
                string path = NativeMethods.StringMake(text, lengths[0]);
                text += lengths[0];
                string reason = NativeMethods.StringMake(text, lengths[1]);
                text += lengths[1];
                lengths += 2;
                long bits = values[0];
                states.Add(new DefinitionLevelState(
                    (DefinitionLevel)i, path.Length == 0 ? null : path,
                    (bits & NativeMethods.LevelExists) != 0,
                    (bits & NativeMethods.LevelUnreadable) != 0, (int)values[1], (int)values[2],
                    reason, (bits & NativeMethods.LevelHeldUp) != 0));
                values += 3;
            }
            return states;
        }
        finally
        {
            NativeEntryPoints.qelItemsFree(items);
        }
    }

    /// <summary>Reads again each document of the definition that changed since it was read,
    /// so that the next query answers what the documents hold now; for stores that do not
    /// watch (<see cref="DefinitionStoreOptions.WatchChanges"/>), or hosts that learnt of a
    /// change before the store could. Creates no folder and no document.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <exception cref="ArgumentNullException"><paramref name="definitionId"/> is
    /// null.</exception>
    public unsafe void Refresh(string definitionId)
    {
        ArgumentNullException.ThrowIfNull(definitionId);
        StoreHandle handle = Handle;
        int status;
        fixed (char* pId = definitionId)
        {
            status = NativeMethods.qelAdminRefresh(handle, pId, definitionId.Length);
        }
        NativeMethods.Check(status);
    }

    /// <summary>The tree of one level as its document holds it.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <param name="level">The level.</param>
    /// <returns>The root, or null when the level holds no tree of the definition.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="definitionId"/> is
    /// null.</exception>
    public DefinitionNode? GetLevelTree(string definitionId, DefinitionLevel level)
    {
        Dictionary<DefinitionLevel, LevelNode> trees = LevelTreesGet(definitionId);
        return trees.TryGetValue(level, out LevelNode? tree) ? tree.NodeMake(level) : null;
    }

    /// <summary>Creates the definition at <paramref name="level"/> with its root item alone,
    /// and writes the level's document at once, replacing one that is there. Items are added
    /// through <see cref="Edit"/>.</summary>
    /// <param name="definition">The definition's own item: its id, name and
    /// description.</param>
    /// <param name="level">The user or project level.</param>
    /// <exception cref="ArgumentNullException"><paramref name="definition"/> is
    /// null.</exception>
    /// <exception cref="DefinitionException">The id is illegal, the level is the system level
    /// or has no folder.</exception>
    /// <exception cref="DefinitionSaveException">The document could not be written.</exception>
    public unsafe void CreateDefinition(DefinitionItem definition, DefinitionLevel level)
    {
        ArgumentNullException.ThrowIfNull(definition);
        EditChecks.LevelCheck(level);
        StoreHandle handle = Handle;
        IntPtr node = NativeMethods.NodeCreate(definition);
        int result;
        Exception? cause;
        try
        {
            NativeMethods.Check(NativeMethods.qelAdminDefinitionCreateCause(
                handle, node, (int)level, out result, out int code, out char* text,
                out long length));
            cause = NativeMethods.SystemCauseMake(code, text, length);
        }
        finally
        {
            NativeMethods.qelNodeFree(node);
        }
        EditChecks.Check((DefinitionEditResult)result, definition.Id, level,
                         $"Cannot create the definition '{definition.Id}'", cause);
    }

    /// <summary>Starts an edit of the definition: lock the levels to change
    /// (<see cref="DefinitionEdit.TryLock(DefinitionLevel)"/>), set and remove items, then
    /// <see cref="DefinitionEdit.Commit"/>. Disposing an edit that was not committed discards
    /// it.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <returns>A new edit, holding no lock.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="definitionId"/> is
    /// null.</exception>
    /// <exception cref="DefinitionException">The id cannot name a document.</exception>
    /// <exception cref="KeyNotFoundException">No level holds the definition: create it first
    /// (<see cref="CreateDefinition"/>).</exception>
    public unsafe DefinitionEdit Edit(string definitionId)
    {
        ArgumentNullException.ThrowIfNull(definitionId);
        if (!IdLegal(definitionId))
        {
            throw new DefinitionException(
                $"Cannot edit the definition '{definitionId}': " +
                    EditChecks.Why(DefinitionEditResult.IllegalDefinitionId, null),
                definitionId, DefinitionEditResult.IllegalDefinitionId, null);
        }
        if (!Contains(definitionId))
        {
            throw new KeyNotFoundException(
                $"No level holds the definition '{definitionId}'; create it first.");
        }
        StoreHandle handle = Handle;
        IntPtr writeAccess;
        int status;
        fixed (char* pId = definitionId)
        {
            status = NativeEntryPoints.qelAdminWriteAccessGet(handle, pId, definitionId.Length,
                                                          out writeAccess);
        }
        NativeMethods.Check(status);
        return new DefinitionEdit(this, definitionId, new EditHandle(writeAccess));
    }

    /// <summary>Ends watching and releases the store's administrator. Edits still open keep
    /// it alive until they are disposed.</summary>
    public void Dispose()
    {
        lock (_watchLock)
        {
            _changed = null;
            WatchStop();
        }
        s_reportHandlers.TryRemove(_reports, out _);
        _handle.Dispose();
    }

    // Whether the id can name a document; illegal ones would give an edit that reaches no
    // document.
    private static unsafe bool IdLegal(string id)
    {
        int legal;
        int status;
        fixed (char* pId = id)
        {
            status = NativeMethods.qelDefinitionIdLegal(pId, id.Length, out legal);
        }
        NativeMethods.Check(status);
        return legal != 0;
    }

    // Hands one native report to its store's handler, on the thread of the call that made it.
    // Called as the C interface declares its callbacks, with the C calling convention, which a
    // 32-bit process does not take by default.
    [UnmanagedCallersOnly(CallConvs = new[] { typeof(CallConvCdecl) })]
    private static unsafe void Report(IntPtr context, char* message, int messageLength, char* function,
                               int functionLength)
    {
        try
        {
            if (s_reportHandlers.TryGetValue((long)context, out Action<DefinitionReport>? handler))
            {
                handler(new DefinitionReport(new string(message, 0, messageLength),
                                             new string(function, 0, functionLength)));
            }
        }
        catch (Exception exception)
        {
            // Nothing may leave a function that native code calls.
            System.Diagnostics.Trace.TraceWarning("A report handler failed: {0}",
                                                  exception.Message);
        }
    }

    private static string FullPath(string? directory)
    {
        return string.IsNullOrEmpty(directory) ? "" : Path.GetFullPath(directory);
    }

    internal static IReadOnlyList<DefinitionLevel> LevelsOf(int bits)
    {
        var levels = new List<DefinitionLevel>(3);
        foreach (DefinitionLevel level in new[] { DefinitionLevel.System, DefinitionLevel.User,
                                                  DefinitionLevel.Project })
        {
            if ((bits & (1 << (int)level)) != 0)
            {
                levels.Add(level);
            }
        }
        return levels;
    }

    // The highest level but `other` whose tree holds the item `itemId`, if any.
    internal DefinitionLevel? LevelHolding(string definitionId, string itemId,
                                           DefinitionLevel other)
    {
        DefinitionLevel? found = null;
        foreach (KeyValuePair<DefinitionLevel, LevelNode> tree in LevelTreesGet(definitionId))
        {
            if (tree.Key != other && tree.Value.Holds(itemId))
            {
                found = tree.Key;
            }
        }
        return found;
    }

    private unsafe Dictionary<DefinitionLevel, LevelNode> LevelTreesGet(string definitionId)
    {
        ArgumentNullException.ThrowIfNull(definitionId);
        StoreHandle handle = Handle;
        IntPtr items;
        char* text;
        long* lengths;
        int* levels;
        int* parents;
        int count;
        int status;
        fixed (char* pId = definitionId)
        {
            status = NativeMethods.qelAdminTreesGet(handle, pId, definitionId.Length, out items,
                                                    out text, out lengths, out levels,
                                                    out parents, out count);
        }
        try
        {
            NativeMethods.Check(status);
            var trees = new Dictionary<DefinitionLevel, LevelNode>();
            var nodes = new LevelNode[count];
            for (int i = 0; i < count; ++i)
            {
                nodes[i] = new LevelNode(NativeMethods.ItemMake(ref text, ref lengths));
                if (parents[i] < 0)
                {
                    trees[(DefinitionLevel)levels[i]] = nodes[i];
                }
                else
                {
                    nodes[parents[i]].Children.Add(nodes[i]);
                }
            }
            return trees;
        }
        finally
        {
            NativeEntryPoints.qelItemsFree(items);
        }
    }

    private void WatchOn()
    {
        if (!_watching)
        {
            NativeMethods.Check(NativeEntryPoints.qelAdminWatchStart(_handle));
            _watching = true;
        }
    }

    private void WatchStart()
    {
        WatchOn();
        NativeMethods.Check(NativeEntryPoints.qelAdminChangesSubscribe(_handle, out IntPtr changes));
        _changes = changes;
        var thread = new Thread(() => Deliver(changes))
        {
            IsBackground = true,
            Name = "DefinitionChanged",
        };
        thread.Start();
    }

    private void WatchStop()
    {
        if (_changes != IntPtr.Zero)
        {
            // Ends the delivering thread, which releases the queue.
            NativeEntryPoints.qelChangesClose(_changes);
            _changes = IntPtr.Zero;
        }
    }

    private void Deliver(IntPtr changes)
    {
        ChangeQueue.Drain(changes,
                          (definitionId, levels) => Raise(new DefinitionStoreChangedEventArgs(
                              definitionId, LevelsOf(levels))),
                          NativeMethods.Check);
    }

    private void Raise(DefinitionStoreChangedEventArgs change)
    {
        EventHandler<DefinitionStoreChangedEventArgs>? handlers = Volatile.Read(ref _changed);
        if (handlers == null)
        {
            return;
        }
        foreach (Delegate handler in handlers.GetInvocationList())
        {
            try
            {
                ((EventHandler<DefinitionStoreChangedEventArgs>)handler)(this, change);
            }
            catch (Exception exception)
            {
                // The delivering thread must go on for the other handlers and later changes.
                System.Diagnostics.Trace.TraceWarning(
                    "A DefinitionChanged handler failed: {0}", exception.Message);
            }
        }
    }

    // A level's tree as the native side hands it over.
    private sealed class LevelNode
    {
        internal LevelNode(DefinitionItem item)
        {
            Item = item;
        }

        internal DefinitionItem Item { get; }
        internal List<LevelNode> Children { get; } = new();

        // Notes `level` as the highest so far for every id below this node.
        internal void LevelsNote(Dictionary<string, DefinitionLevel> levels, DefinitionLevel level)
        {
            foreach (LevelNode child in Children)
            {
                levels[child.Item.Id] = level;
                child.LevelsNote(levels, level);
            }
        }

        internal bool Holds(string itemId)
        {
            foreach (LevelNode child in Children)
            {
                if (child.Item.Id == itemId || child.Holds(itemId))
                {
                    return true;
                }
            }
            return false;
        }

        internal DefinitionNode NodeMake(DefinitionLevel level)
        {
            var children = new List<DefinitionNode>(Children.Count);
            foreach (LevelNode child in Children)
            {
                children.Add(child.NodeMake(level));
            }
            return new DefinitionNode(Item, level, children);
        }
    }

    // One place of the merged tree: the item of the highest level that holds it so far.
    private sealed class Place
    {
        private DefinitionItem? _item;
        private DefinitionLevel _level;
        private readonly SortedDictionary<string, Place> _children = new(StringComparer.Ordinal);

        // Levels come in ascending order, so each one overrides what came before.
        internal void Merge(LevelNode node, DefinitionLevel level)
        {
            _item = node.Item;
            _level = level;
            foreach (LevelNode child in node.Children)
            {
                if (!_children.TryGetValue(child.Item.Id, out Place? place))
                {
                    place = new Place();
                    _children.Add(child.Item.Id, place);
                }
                place.Merge(child, level);
            }
        }

        // A place whose id a higher level holds elsewhere is marked overridden by it.
        internal DefinitionNode NodeMake(Dictionary<string, DefinitionLevel> winners, bool root)
        {
            var children = new List<DefinitionNode>(_children.Count);
            foreach (Place child in _children.Values)
            {
                children.Add(child.NodeMake(winners, false));
            }
            DefinitionLevel? overriddenBy =
                !root && winners.TryGetValue(_item!.Id, out DefinitionLevel winner) &&
                        winner > _level
                    ? winner
                    : null;
            return new DefinitionNode(_item!, _level, children, overriddenBy);
        }
    }
}
