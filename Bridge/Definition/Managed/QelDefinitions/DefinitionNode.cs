using System.Collections.Generic;

namespace Qel.Definitions;

/// <summary>One place of a definition's tree, as <see cref="DefinitionStore.GetTree"/> and
/// <see cref="DefinitionStore.GetLevelTree"/> give it: the item, the level it comes from, and the
/// children in ascending ordinal order of their ids. A copy: later edits do not change
/// it.</summary>
public sealed class DefinitionNode
{
    internal DefinitionNode(DefinitionItem item, DefinitionLevel level,
                            IReadOnlyList<DefinitionNode> children,
                            DefinitionLevel? overriddenBy = null)
    {
        Item = item;
        Level = level;
        Children = children;
        OverriddenBy = overriddenBy;
    }

    /// <summary>The item at this place; at the root, the definition itself.</summary>
    public DefinitionItem Item { get; }

    /// <summary>The level the item comes from: in a merged tree the highest level that holds
    /// this place.</summary>
    public DefinitionLevel Level { get; }

    /// <summary>The children, in ascending ordinal order of their ids.</summary>
    public IReadOnlyList<DefinitionNode> Children { get; }

    /// <summary>In a merged tree, the higher level that holds this item's id at another place
    /// (a higher level moved the item there): the merged view, and so
    /// <see cref="DefinitionStore.GetItem"/>, answers from that place, not from this one. Null
    /// at the place that the merged view answers from, and in the tree of one
    /// level.</summary>
    public DefinitionLevel? OverriddenBy { get; }
}

/// <summary>What one level holds of a definition, as <see cref="DefinitionStore.GetLevels"/>
/// gives it: a copy of the moment it was asked.</summary>
public sealed class DefinitionLevelState
{
    internal DefinitionLevelState(DefinitionLevel level, string? documentPath, bool exists,
                                  bool isUnreadable, int faultLine, int faultColumn,
                                  string faultReason, bool isHeldUp)
    {
        Level = level;
        DocumentPath = documentPath;
        Exists = exists;
        IsUnreadable = isUnreadable;
        FaultLine = faultLine;
        FaultColumn = faultColumn;
        FaultReason = faultReason;
        IsHeldUp = isHeldUp;
    }

    /// <summary>The level.</summary>
    public DefinitionLevel Level { get; }

    /// <summary>The level's document of the definition; null when the level has no
    /// folder.</summary>
    public string? DocumentPath { get; }

    /// <summary>Whether the document exists.</summary>
    public bool Exists { get; }

    /// <summary>The document exists but gave nothing: it is not a definition document
    /// (truncated, not XML, of another kind) or cannot be read. The merged view then answers
    /// without this level, and the level cannot be locked. <see cref="FaultReason"/> says why,
    /// at <see cref="FaultLine"/> and <see cref="FaultColumn"/> when the reader named a
    /// place.</summary>
    public bool IsUnreadable { get; }

    /// <summary>The line of the fault, counted from 1; 0 without a place.</summary>
    public int FaultLine { get; }

    /// <summary>The column of the fault, counted from 1; 0 without a place.</summary>
    public int FaultColumn { get; }

    /// <summary>Why the document is unreadable; empty when it is not.</summary>
    public string FaultReason { get; }

    /// <summary>The last refresh kept the previous view of the definition, because another
    /// process was saving this level together with others and had not finished: the next query
    /// tries again.</summary>
    public bool IsHeldUp { get; }

    /// <summary>"PATH:LINE:COLUMN: REASON" for an unreadable document, else empty.</summary>
    internal string FaultText => !IsUnreadable ? ""
                                 : FaultLine > 0
                                     ? $"{DocumentPath}:{FaultLine}:{FaultColumn}: {FaultReason}"
                                     : $"{DocumentPath}: {FaultReason}";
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
public sealed class DefinitionStoreChangedEventArgs : System.EventArgs
{
    /// <summary>A change of <paramref name="definitionId"/> at <paramref name="levels"/>.</summary>
    /// <param name="definitionId">The definition that changed.</param>
    /// <param name="levels">The levels whose documents changed.</param>
    public DefinitionStoreChangedEventArgs(string definitionId, IReadOnlyList<DefinitionLevel> levels)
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
