using System;
using System.Collections.Generic;
using System.Diagnostics.CodeAnalysis;

namespace Qel.Definitions;

/// <summary>What applications use of a <see cref="DefinitionStore"/>, so that tests can give
/// them another implementation. The members are those of <see cref="DefinitionStore"/>, which
/// documents them.</summary>
public interface IDefinitionStore
{
    /// <summary>See <see cref="DefinitionStore.DefinitionChanged"/>.</summary>
    event EventHandler<DefinitionStoreChangedEventArgs>? DefinitionChanged;

    /// <summary>See <see cref="DefinitionStore.GetDefinitions"/>.</summary>
    /// <returns>The definitions.</returns>
    IReadOnlyList<DefinitionInfo> GetDefinitions();

    /// <summary>See <see cref="DefinitionStore.Contains"/>.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <returns>True when it exists.</returns>
    bool Contains(string definitionId);

    /// <summary>See <see cref="DefinitionStore.GetItem"/>.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <param name="itemId">The item's id.</param>
    /// <returns>The item.</returns>
    DefinitionItem GetItem(string definitionId, string itemId);

    /// <summary>See <see cref="DefinitionStore.TryGetItem"/>.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <param name="itemId">The item's id.</param>
    /// <param name="item">The item, or null.</param>
    /// <returns>False when there is none.</returns>
    bool TryGetItem(string definitionId, string itemId,
                    [NotNullWhen(true)] out DefinitionItem? item);

    /// <summary>See <see cref="DefinitionStore.GetItems"/>.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <param name="itemIds">The ids wanted.</param>
    /// <returns>The items found.</returns>
    IReadOnlyList<DefinitionItem> GetItems(string definitionId, IEnumerable<string> itemIds);

    /// <summary>See <see cref="DefinitionStore.GetTree"/>.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <returns>The merged tree, or null.</returns>
    DefinitionNode? GetTree(string definitionId);

    /// <summary>See <see cref="DefinitionStore.GetLevelTree"/>.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <param name="level">The level.</param>
    /// <returns>The level's tree, or null.</returns>
    DefinitionNode? GetLevelTree(string definitionId, DefinitionLevel level);

    /// <summary>See <see cref="DefinitionStore.GetLevels"/>.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <returns>The three levels' states.</returns>
    IReadOnlyList<DefinitionLevelState> GetLevels(string definitionId);

    /// <summary>See <see cref="DefinitionStore.Refresh"/>.</summary>
    /// <param name="definitionId">The definition's id.</param>
    void Refresh(string definitionId);

    /// <summary>See <see cref="DefinitionStore.CreateDefinition"/>.</summary>
    /// <param name="definition">The definition's own item.</param>
    /// <param name="level">The level.</param>
    void CreateDefinition(DefinitionItem definition, DefinitionLevel level);

    /// <summary>See <see cref="DefinitionStore.Edit"/>.</summary>
    /// <param name="definitionId">The definition's id.</param>
    /// <returns>A new edit.</returns>
    DefinitionEdit Edit(string definitionId);
}
