using System;
using System.Threading;
using Microsoft.Extensions.Primitives;

namespace Qel.Definitions;

/// <summary>Change tokens of a <see cref="DefinitionStore"/>.</summary>
public static class DefinitionStoreChangeTokens
{
    /// <summary>A token that fires at the next change of <paramref name="definitionId"/>, or of
    /// any definition the store read or looked for when it is null. Each token fires once; take
    /// a new one for the change after (<c>ChangeToken.OnChange</c> does).</summary>
    /// <param name="store">The store to watch.</param>
    /// <param name="definitionId">The definition, or null for every one.</param>
    /// <returns>A new token.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="store"/> is null.</exception>
    public static IChangeToken GetChangeToken(this IDefinitionStore store,
                                              string? definitionId = null)
    {
        ArgumentNullException.ThrowIfNull(store);
        return new DefinitionChangeToken(store, definitionId);
    }

    // Subscribed until the first change it waits for, then cancelled for good.
    private sealed class DefinitionChangeToken : IChangeToken
    {
        private readonly CancellationTokenSource _changed = new();
        private readonly IDefinitionStore _store;
        private readonly string? _definitionId;
        private int _fired;

        internal DefinitionChangeToken(IDefinitionStore store, string? definitionId)
        {
            _store = store;
            _definitionId = definitionId;
            store.DefinitionChanged += OnChanged;
        }

        public bool HasChanged => _changed.IsCancellationRequested;

        public bool ActiveChangeCallbacks => true;

        public IDisposable RegisterChangeCallback(Action<object?> callback, object? state)
        {
            return _changed.Token.Register(callback, state);
        }

        private void OnChanged(object? sender, DefinitionStoreChangedEventArgs change)
        {
            if ((_definitionId != null && change.DefinitionId != _definitionId) ||
                Interlocked.Exchange(ref _fired, 1) != 0)
            {
                return;
            }
            _store.DefinitionChanged -= OnChanged;
            _changed.Cancel();
        }
    }
}
