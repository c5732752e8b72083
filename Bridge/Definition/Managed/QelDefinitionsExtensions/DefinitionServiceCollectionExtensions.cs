using System;
using Microsoft.Extensions.DependencyInjection;
using Microsoft.Extensions.DependencyInjection.Extensions;
using Microsoft.Extensions.Logging;
using Microsoft.Extensions.Options;

namespace Qel.Definitions;

/// <summary>Registers a <see cref="DefinitionStore"/> as a service.</summary>
public static class DefinitionServiceCollectionExtensions
{
    /// <summary>Registers one <see cref="DefinitionStore"/> for the container, also as
    /// <see cref="IDefinitionStore"/>, made from <see cref="IOptions{DefinitionStoreOptions}"/>
    /// when first asked for and disposed with the container; <paramref name="configure"/> sets
    /// its folders. A second call adds its settings to the options and registers no second
    /// store. Unless the options have a <see cref="DefinitionStoreOptions.ReportHandler"/>, the
    /// store's native reports are logged as warnings by the container's logging, under the
    /// category <c>Qel.Definitions.DefinitionStore</c> (nowhere when the container has
    /// none).</summary>
    /// <param name="services">The services.</param>
    /// <param name="configure">Sets the folders; others may be set by more
    /// <c>Configure&lt;DefinitionStoreOptions&gt;</c> calls.</param>
    /// <returns><paramref name="services"/>.</returns>
    /// <exception cref="ArgumentNullException">An argument is null.</exception>
    public static IServiceCollection AddDefinitionStore(
        this IServiceCollection services, Action<DefinitionStoreOptions> configure)
    {
        ArgumentNullException.ThrowIfNull(services);
        ArgumentNullException.ThrowIfNull(configure);
        services.AddOptions<DefinitionStoreOptions>().Configure(configure);
        services.TryAddSingleton(provider => new DefinitionStore(DefinitionLogging.Logged(
            provider.GetRequiredService<IOptions<DefinitionStoreOptions>>().Value,
            provider.GetService<ILoggerFactory>()?.CreateLogger<DefinitionStore>())));
        services.TryAddSingleton<IDefinitionStore>(
            provider => provider.GetRequiredService<DefinitionStore>());
        return services;
    }
}
