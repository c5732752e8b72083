using System;
using Microsoft.Extensions.DependencyInjection;
using Microsoft.Extensions.Options;

namespace Qel.Definitions;

/// <summary>Registers a <see cref="DefinitionStore"/> as a service.</summary>
public static class DefinitionServiceCollectionExtensions
{
    /// <summary>Registers one <see cref="DefinitionStore"/> for the container, made from
    /// <see cref="IOptions{DefinitionStoreOptions}"/> when first asked for and disposed with the
    /// container; <paramref name="configure"/> sets its folders.</summary>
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
        services.AddSingleton(provider => new DefinitionStore(
            provider.GetRequiredService<IOptions<DefinitionStoreOptions>>().Value));
        return services;
    }
}
