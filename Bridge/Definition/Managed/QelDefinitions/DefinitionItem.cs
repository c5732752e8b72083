using System;

namespace Qel.Definitions;

/// <summary>One item of a definition: its id, display name and description. Immutable, compared
/// by value. Texts may hold any UTF-16 code units; unpaired surrogates become U+FFFD in the
/// documents.</summary>
public sealed record DefinitionItem
{
    /// <summary>Makes an item.</summary>
    /// <param name="id">The id, unique within the definition.</param>
    /// <param name="name">The display name.</param>
    /// <param name="description">The description.</param>
    /// <exception cref="ArgumentNullException">A text is null.</exception>
    public DefinitionItem(string id, string name = "", string description = "")
    {
        ArgumentNullException.ThrowIfNull(id);
        ArgumentNullException.ThrowIfNull(name);
        ArgumentNullException.ThrowIfNull(description);
        Id = id;
        Name = name;
        Description = description;
    }

    /// <summary>The item's id.</summary>
    public string Id { get; }

    /// <summary>The item's display name.</summary>
    public string Name { get; }

    /// <summary>The item's description.</summary>
    public string Description { get; }
}
