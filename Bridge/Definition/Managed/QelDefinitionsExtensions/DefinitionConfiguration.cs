using System;
using System.Collections.Generic;
using Microsoft.Extensions.Configuration;
using Microsoft.Extensions.Logging;
using Microsoft.Extensions.Logging.Abstractions;
using Microsoft.Extensions.Primitives;

namespace Qel.Definitions;

/// <summary>Where a <see cref="DefinitionConfigurationProvider"/> takes its definitions
/// from.</summary>
public sealed class DefinitionConfigurationSource : IConfigurationSource
{
    /// <summary>The folders of the store the provider opens, when <see cref="SharedStore"/> is
    /// null.</summary>
    public DefinitionStoreOptions Store { get; set; } = new();

    /// <summary>A store to read instead of opening one, such as the container's; the provider
    /// does not dispose it.</summary>
    public IDefinitionStore? SharedStore { get; set; }

    /// <summary>The definitions to expose; null or empty for every one the folders hold when
    /// the provider loads.</summary>
    public IList<string>? Definitions { get; set; }

    /// <summary>Whether a save of an exposed definition, by any process, reloads the
    /// configuration.</summary>
    public bool ReloadOnChange { get; set; } = true;

    /// <summary>Hears of ids that the configuration cannot hold (see
    /// <see cref="DefinitionConfigurationProvider"/>), once each, and of the native reports of
    /// the provider's own store (unless <see cref="Store"/> has a
    /// <see cref="DefinitionStoreOptions.ReportHandler"/>); none by default.</summary>
    public ILogger? Logger { get; set; }

    /// <inheritdoc />
    public IConfigurationProvider Build(IConfigurationBuilder builder)
    {
        return new DefinitionConfigurationProvider(this);
    }
}

/// <summary>Definitions as configuration. Per definition <c>D</c> the keys <c>D:Name</c> and
/// <c>D:Description</c> of the definition itself, and per item <c>I</c> of its merged view (the
/// answer of <see cref="DefinitionStore.GetItem"/>, wherever a higher level moved it)
/// <c>D:Items:I:Name</c>, <c>D:Items:I:Description</c> and <c>D:Items:I:Parent</c>, the parent's
/// id (<c>D</c> for a top item). So <c>GetSection("D:Items")</c> binds to a dictionary of exactly
/// the items. Configuration keys ignore case and take <c>:</c> as a separator: of ids that differ
/// in case only the first in ordinal order is kept, ids holding <c>:</c> are left out, and each
/// such id is reported once through <see cref="DefinitionConfigurationSource.Logger"/>. Reloads
/// when an exposed definition changes, while
/// <see cref="DefinitionConfigurationSource.ReloadOnChange"/>. Disposes the store it opened, with
/// the configuration root.</summary>
public sealed class DefinitionConfigurationProvider : ConfigurationProvider, IDisposable
{
    private readonly DefinitionConfigurationSource _source;
    private readonly IDefinitionStore _store;
    private readonly DefinitionStore? _owned;
    private readonly ILogger _logger;
    private readonly IDisposable? _reload;
    // The ids reported already, so that a reload does not report them again.
    private readonly HashSet<string> _reported = new(StringComparer.Ordinal);

    /// <summary>A provider over the shared store of <paramref name="source"/>, or a store of
    /// its own.</summary>
    /// <param name="source">The store or folders, and the definitions.</param>
    /// <exception cref="ArgumentNullException"><paramref name="source"/> is null.</exception>
    public DefinitionConfigurationProvider(DefinitionConfigurationSource source)
    {
        ArgumentNullException.ThrowIfNull(source);
        _source = source;
        _logger = source.Logger ?? NullLogger.Instance;
        if (source.SharedStore is IDefinitionStore shared)
        {
            _store = shared;
        }
        else
        {
            _owned = new DefinitionStore(DefinitionLogging.Logged(source.Store, source.Logger));
            _store = _owned;
        }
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
        var ids = new List<string>(_source.Definitions is { Count: > 0 } wanted
                                       ? wanted
                                       : DefinitionIds());
        ids.Sort(StringComparer.Ordinal);
        var definitions = new HashSet<string>(StringComparer.OrdinalIgnoreCase);
        foreach (string id in ids)
        {
            if (!Holdable(id, definitions, "definition", null) ||
                _store.GetTree(id) is not DefinitionNode root)
            {
                continue;
            }
            data[id + ":Name"] = root.Item.Name;
            data[id + ":Description"] = root.Item.Description;
            var items = new SortedDictionary<string, (DefinitionItem Item, string Parent)>(
                StringComparer.Ordinal);
            Collect(items, root);
            var kept = new HashSet<string>(StringComparer.OrdinalIgnoreCase);
            foreach (KeyValuePair<string, (DefinitionItem Item, string Parent)> item in items)
            {
                if (!Holdable(item.Key, kept, "item", id))
                {
                    continue;
                }
                string key = id + ":Items:" + item.Key;
                data[key + ":Name"] = item.Value.Item.Name;
                data[key + ":Description"] = item.Value.Item.Description;
                data[key + ":Parent"] = item.Value.Parent;
            }
        }
        Data = data;
    }

    /// <summary>Ends the reloads and releases the store it opened.</summary>
    public void Dispose()
    {
        _reload?.Dispose();
        _owned?.Dispose();
    }

    private IEnumerable<string> DefinitionIds()
    {
        foreach (DefinitionInfo definition in _store.GetDefinitions())
        {
            yield return definition.Id;
        }
    }

    // The items of the merged view below `node`: each from the place it is answered from.
    private static void Collect(SortedDictionary<string, (DefinitionItem, string)> items,
                                DefinitionNode node)
    {
        foreach (DefinitionNode child in node.Children)
        {
            if (child.OverriddenBy == null)
            {
                items[child.Item.Id] = (child.Item, node.Item.Id);
            }
            Collect(items, child);
        }
    }

    // Whether `id` can be a key of its own beside the ids kept so far; reports it once if not.
    private bool Holdable(string id, HashSet<string> kept, string kind, string? definitionId)
    {
        string? why = id.Contains(ConfigurationPath.KeyDelimiter, StringComparison.Ordinal)
                          ? "it holds ':', which configuration keys take as a separator"
                          : !kept.Add(id)
                              ? "configuration keys ignore case, and another id differs from " +
                                    "it in case only"
                              : null;
        if (why == null)
        {
            return true;
        }
        string where = definitionId == null ? "" : $" of the definition '{definitionId}'";
        if (_reported.Add(kind + "\0" + definitionId + "\0" + id))
        {
            _logger.LogWarning("The {Kind} '{Id}'{Where} is left out of the configuration: {Why}",
                               kind, id, where, why);
        }
        return false;
    }
}

/// <summary>Adds definitions to a configuration.</summary>
public static class DefinitionConfigurationExtensions
{
    /// <summary>Adds the definitions below the folders that <paramref name="configure"/>
    /// gives.</summary>
    /// <param name="builder">The configuration builder.</param>
    /// <param name="configure">Sets the folders or shared store, the definitions and the
    /// reloading.</param>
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
