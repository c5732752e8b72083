using System.Collections.Generic;

namespace Qel.Definitions;

/// <summary>One place of a definition's tree, as <see cref="DefinitionStore.GetTree"/> and
/// <see cref="DefinitionStore.GetLevelTree"/> give it: the item, the level it comes from, and the
/// children in ascending ordinal order of their ids. A copy: later edits do not change
/// it.</summary>
public sealed class DefinitionNode
{
    internal DefinitionNode(DefinitionItem item, DefinitionLevel level,
                            IReadOnlyList<DefinitionNode> children)
    {
        Item = item;
        Level = level;
        Children = children;
    }

    /// <summary>The item at this place; at the root, the definition itself.</summary>
    public DefinitionItem Item { get; }

    /// <summary>The level the item comes from: in a merged tree the highest level that holds
    /// this place.</summary>
    public DefinitionLevel Level { get; }

    /// <summary>The children, in ascending ordinal order of their ids.</summary>
    public IReadOnlyList<DefinitionNode> Children { get; }
}

/// <summary>A definition that the level folders hold, as <see cref="DefinitionStore.GetDefinitions"/>
/// lists it.</summary>
public sealed class DefinitionInfo
{
    internal DefinitionInfo(string id, IReadOnlyList<DefinitionLevel> levels)
    {
        Id = id;
        Levels = levels;
    }

    /// <summary>The definition's id.</summary>
    public string Id { get; }

    /// <summary>The levels whose folders hold a document of it, in ascending order.</summary>
    public IReadOnlyList<DefinitionLevel> Levels { get; }
}

/// <summary>Which definition changed, and at which levels.</summary>
public sealed class DefinitionChangedEventArgs : System.EventArgs
{
    /// <summary>A change of <paramref name="definitionId"/> at <paramref name="levels"/>.</summary>
    /// <param name="definitionId">The definition that changed.</param>
    /// <param name="levels">The levels whose documents changed.</param>
    public DefinitionChangedEventArgs(string definitionId, IReadOnlyList<DefinitionLevel> levels)
    {
        DefinitionId = definitionId;
        Levels = levels;
    }

    /// <summary>The definition that changed.</summary>
    public string DefinitionId { get; }

    /// <summary>The levels whose documents changed, in ascending order (all of them when a
    /// level folder appeared or went).</summary>
    public IReadOnlyList<DefinitionLevel> Levels { get; }
}
