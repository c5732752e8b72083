using System;
using System.Collections.Generic;
using Microsoft.Extensions.Configuration;
using Microsoft.Extensions.Primitives;

namespace Qel.Definitions;

/// <summary>Where a <see cref="DefinitionConfigurationProvider"/> takes its definitions
/// from.</summary>
public sealed class DefinitionConfigurationSource : IConfigurationSource
{
    /// <summary>The folders of the store the provider opens.</summary>
    public DefinitionStoreOptions Store { get; set; } = new();

    /// <summary>The definitions to expose; null or empty for every one the folders hold when
    /// the provider loads.</summary>
    public IList<string>? Definitions { get; set; }

    /// <summary>Whether a save of an exposed definition, by any process, reloads the
    /// configuration.</summary>
    public bool ReloadOnChange { get; set; } = true;

    /// <inheritdoc />
    public IConfigurationProvider Build(IConfigurationBuilder builder)
    {
        return new DefinitionConfigurationProvider(this);
    }
}

/// <summary>Definitions as configuration: for each item of a definition's merged view the keys
/// <c>definitionId:itemId:Name</c> and <c>definitionId:itemId:Description</c>, and
/// <c>definitionId:Name</c> and <c>definitionId:Description</c> for the definition itself.
/// Reloads when an exposed definition changes, while <see cref="DefinitionConfigurationSource.ReloadOnChange"/>.
/// Owns its store; disposed with the configuration root.</summary>
public sealed class DefinitionConfigurationProvider : ConfigurationProvider, IDisposable
{
    private readonly DefinitionConfigurationSource _source;
    private readonly DefinitionStore _store;
    private readonly IDisposable? _reload;

    /// <summary>A provider over a store of its own.</summary>
    /// <param name="source">The folders and definitions.</param>
    /// <exception cref="ArgumentNullException"><paramref name="source"/> is null.</exception>
    public DefinitionConfigurationProvider(DefinitionConfigurationSource source)
    {
        ArgumentNullException.ThrowIfNull(source);
        _source = source;
        _store = new DefinitionStore(source.Store);
        if (source.ReloadOnChange)
        {
            _reload = ChangeToken.OnChange(() => _store.GetChangeToken(), () =>
            {
                Load();
                OnReload();
            });
        }
    }

    /// <summary>Reads the exposed definitions.</summary>
    public override void Load()
    {
        var data = new Dictionary<string, string?>(StringComparer.OrdinalIgnoreCase);
        IEnumerable<string> ids = _source.Definitions is { Count: > 0 } wanted
                                      ? wanted
                                      : DefinitionIds();
        foreach (string id in ids)
        {
            if (_store.GetTree(id) is DefinitionNode root)
            {
                data[id + ":Name"] = root.Item.Name;
                data[id + ":Description"] = root.Item.Description;
                Add(data, id, root.Children);
            }
        }
        Data = data;
    }

    /// <summary>Ends the reloads and releases the store.</summary>
    public void Dispose()
    {
        _reload?.Dispose();
        _store.Dispose();
    }

    private IEnumerable<string> DefinitionIds()
    {
        foreach (DefinitionInfo definition in _store.GetDefinitions())
        {
            yield return definition.Id;
        }
    }

    // Item ids are unique in a merged view, so items at any depth sit side by side.
    private static void Add(Dictionary<string, string?> data, string definitionId,
                            IReadOnlyList<DefinitionNode> nodes)
    {
        foreach (DefinitionNode node in nodes)
        {
            string key = definitionId + ConfigurationPath.KeyDelimiter + node.Item.Id;
            data[key + ":Name"] = node.Item.Name;
            data[key + ":Description"] = node.Item.Description;
            Add(data, definitionId, node.Children);
        }
    }
}

/// <summary>Adds definitions to a configuration.</summary>
public static class DefinitionConfigurationExtensions
{
    /// <summary>Adds the definitions below the folders that <paramref name="configure"/>
    /// gives.</summary>
    /// <param name="builder">The configuration builder.</param>
    /// <param name="configure">Sets the folders, the definitions and the reloading.</param>
    /// <returns><paramref name="builder"/>.</returns>
    /// <exception cref="ArgumentNullException">An argument is null.</exception>
    public static IConfigurationBuilder AddDefinitions(
        this IConfigurationBuilder builder, Action<DefinitionConfigurationSource> configure)
    {
        ArgumentNullException.ThrowIfNull(builder);
        ArgumentNullException.ThrowIfNull(configure);
        var source = new DefinitionConfigurationSource();
        configure(source);
        return builder.Add(source);
    }
}
