using System;
using System.Collections.Generic;
using System.Diagnostics.CodeAnalysis;
using System.IO;
using System.Threading;

namespace Qel.Definitions;

/// <summary>
/// Definitions stored as one XML document per level (system, user, project) below the folders
/// of <see cref="DefinitionStoreOptions"/>, read through one merged view in which the highest
/// level wins item by item. Each store has an administrator of its own: stores over the same
/// folders, in this process or others, keep their edits apart through file locks. Safe to use
/// from several threads at once; dispose it when done.
/// </summary>
/// <remarks>
/// A definition is read on first use and then answered from memory, until a change is seen: once
/// <see cref="DefinitionChanged"/> has a handler, saves by any process are read at the next
/// query. Edit through <see cref="Edit"/>.
/// </remarks>
public sealed class DefinitionStore : IDisposable
{
    private readonly StoreHandle _handle;
    private readonly object _watchLock = new();
    private EventHandler<DefinitionChangedEventArgs>? _changed;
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
        fixed (char* pSystem = system)
        fixed (char* pUser = user)
        fixed (char* pProject = project)
        {
            status = NativeMethods.qelAdminCreate(pSystem, system.Length, pUser, user.Length,
                                                  pProject, project.Length, out admin);
        }
        NativeMethods.Check(status);
        _handle = new StoreHandle(admin);
    }

    /// <summary>Raised when a definition that this store read or looked for changed, by this
    /// process or another, on a background thread of the store's, never while the store is
    /// busy, so that handlers may query it. The first handler switches watching on; it stays on
    /// until the store is disposed. A handler that throws is left out of that change; the others
    /// still hear of it.</summary>
    public event EventHandler<DefinitionChangedEventArgs>? DefinitionChanged
    {
        add
        {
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
            lock (_watchLock)
            {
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
            _handle, out IntPtr ids, out char* text, out long* lengths, out int* levels,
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
            NativeMethods.qelItemsFree(ids);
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
            status = NativeMethods.qelAdminHasDefinition(_handle, pId, definitionId.Length,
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
                $"The definition '{definitionId}' has no item '{itemId}'.");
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
        IntPtr items;
        char* text;
        long* lengths;
        int count;
        int status;
        fixed (char* pDefinitionId = definitionId)
        fixed (char* pIds = ids)
        fixed (int* pIdLengths = lengthArray)
        {
            status = NativeMethods.qelAdminItemsGet(_handle, pDefinitionId, definitionId.Length,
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
            NativeMethods.qelItemsFree(items);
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
        foreach (KeyValuePair<DefinitionLevel, LevelNode> tree in trees)
        {
            root.Merge(tree.Value, tree.Key);
        }
        return root.NodeMake();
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
    public void CreateDefinition(DefinitionItem definition, DefinitionLevel level)
    {
        ArgumentNullException.ThrowIfNull(definition);
        IntPtr node = NativeMethods.NodeCreate(definition);
        int result;
        try
        {
            NativeMethods.Check(NativeMethods.qelAdminDefinitionCreateResult(
                _handle, node, (int)level, out result));
        }
        finally
        {
            NativeMethods.qelNodeFree(node);
        }
        EditChecks.Check((EditResult)result, definition.Id, level,
                         $"Cannot create the definition '{definition.Id}'");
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
                    NativeMethods.EditText(EditResult.IllegalDefinitionId),
                definitionId, EditResult.IllegalDefinitionId, null);
        }
        if (!Contains(definitionId))
        {
            throw new KeyNotFoundException(
                $"No level holds the definition '{definitionId}'; create it first.");
        }
        IntPtr writeAccess;
        int status;
        fixed (char* pId = definitionId)
        {
            status = NativeMethods.qelAdminWriteAccessGet(_handle, pId, definitionId.Length,
                                                          out writeAccess);
        }
        NativeMethods.Check(status);
        return new DefinitionEdit(definitionId, new EditHandle(writeAccess));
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

    private unsafe Dictionary<DefinitionLevel, LevelNode> LevelTreesGet(string definitionId)
    {
        ArgumentNullException.ThrowIfNull(definitionId);
        IntPtr items;
        char* text;
        long* lengths;
        int* levels;
        int* parents;
        int count;
        int status;
        fixed (char* pId = definitionId)
        {
            status = NativeMethods.qelAdminTreesGet(_handle, pId, definitionId.Length, out items,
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
            NativeMethods.qelItemsFree(items);
        }
    }

    private void WatchStart()
    {
        if (!_watching)
        {
            NativeMethods.Check(NativeMethods.qelAdminWatchStart(_handle));
            _watching = true;
        }
        NativeMethods.Check(NativeMethods.qelAdminChangesSubscribe(_handle, out IntPtr changes));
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
            NativeMethods.qelChangesClose(_changes);
            _changes = IntPtr.Zero;
        }
    }

    private unsafe void Deliver(IntPtr changes)
    {
        try
        {
            for (;;)
            {
                NativeMethods.Check(NativeMethods.qelChangesWait(
                    changes, out char* id, out long length, out int levels, out int closed));
                if (closed != 0)
                {
                    return;
                }
                Raise(new DefinitionChangedEventArgs(NativeMethods.StringMake(id, length),
                                                     LevelsOf(levels)));
            }
        }
        finally
        {
            NativeMethods.qelChangesFree(changes);
        }
    }

    private void Raise(DefinitionChangedEventArgs change)
    {
        EventHandler<DefinitionChangedEventArgs>? handlers = Volatile.Read(ref _changed);
        if (handlers == null)
        {
            return;
        }
        foreach (Delegate handler in handlers.GetInvocationList())
        {
            try
            {
                ((EventHandler<DefinitionChangedEventArgs>)handler)(this, change);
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

        internal DefinitionNode NodeMake()
        {
            var children = new List<DefinitionNode>(_children.Count);
            foreach (Place child in _children.Values)
            {
                children.Add(child.NodeMake());
            }
            return new DefinitionNode(_item!, _level, children);
        }
    }
}
