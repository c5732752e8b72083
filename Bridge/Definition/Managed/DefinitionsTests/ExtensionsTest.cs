using System;
using System.Collections.Generic;
using System.Threading;
using Microsoft.Extensions.Configuration;
using Microsoft.Extensions.DependencyInjection;
using Microsoft.Extensions.Options;
using Microsoft.Extensions.Primitives;
using Xunit;

namespace Qel.Definitions.Tests;

public sealed class ExtensionsTest : IDisposable
{
    // How long a change by another process may take to be heard at most; it is heard in
    // milliseconds.
    private static readonly TimeSpan Heard = TimeSpan.FromSeconds(60);

    private readonly StoreFolders _folders = new();

    public ExtensionsTest()
    {
        _folders.Write(DefinitionLevel.System, "colours", "warm", "warm/red");
        _folders.Write(DefinitionLevel.User, "units", "metre");
    }

    public void Dispose() => _folders.Dispose();

    [Fact]
    public void ASaveByAnotherProcessRaisesTheEventAndFiresTheToken()
    {
        DefinitionStore store = _folders.Store;
        Assert.Equal("warm at System", store.GetItem("colours", "warm").Name);
        using var heard = new ManualResetEventSlim();
        string? seenName = null;
        EventHandler<DefinitionStoreChangedEventArgs> handler = (sender, change) =>
        {
            if (change.DefinitionId == "colours" &&
                ((DefinitionStore)sender!).GetItem("colours", "warm").Name == "Warmth")
            {
                seenName = "Warmth";
                heard.Set();
            }
        };
        store.DefinitionChanged += handler;
        IChangeToken token = store.GetChangeToken("colours");
        IChangeToken other = store.GetChangeToken("units");
        using var fired = new ManualResetEventSlim();
        using IDisposable registration = token.RegisterChangeCallback(_ => fired.Set(), null);
        Assert.False(token.HasChanged);

        _folders.Qeldef("set", "colours", "warm", "--name", "Warmth", "--level", "user");
        Assert.True(heard.Wait(Heard), "no DefinitionChanged");
        Assert.True(fired.Wait(Heard), "the change token did not fire");
        Assert.True(token.HasChanged);
        Assert.False(other.HasChanged);
        Assert.Equal("Warmth", seenName);
        store.DefinitionChanged -= handler;
    }

    // Many saves by another process, one after the other: the events' queries see them in
    // order, and the last event sees the last save.
    [Fact]
    public void TheLastEventOfManySavesByAnotherProcessSeesTheLastSave()
    {
        DefinitionStore store = _folders.Store;
        Assert.Equal("warm at System", store.GetItem("colours", "warm").Name);
        var seen = new List<int>();
        using var heard = new SemaphoreSlim(0);
        EventHandler<DefinitionStoreChangedEventArgs> handler = (sender, change) =>
        {
            string name = ((DefinitionStore)sender!).GetItem("colours", "warm").Name;
            lock (seen)
            {
                seen.Add(name.StartsWith('v') ? int.Parse(name[1..]) : 0);
            }
            heard.Release();
        };
        store.DefinitionChanged += handler;
        const int Saves = 40;
        for (int save = 1; save <= Saves; ++save)
        {
            _folders.Qeldef("set", "colours", "warm", "--name", $"v{save}", "--level", "user");
        }
        DateTime end = DateTime.UtcNow + Heard;
        while (true)
        {
            lock (seen)
            {
                if (seen.Count > 0 && seen[^1] == Saves)
                {
                    break;
                }
            }
            TimeSpan left = end - DateTime.UtcNow;
            Assert.True(left > TimeSpan.Zero && heard.Wait(left),
                        "no event saw the last save; they saw " + string.Join(' ', seen));
        }
        store.DefinitionChanged -= handler;
        lock (seen)
        {
            for (int i = 1; i < seen.Count; ++i)
            {
                Assert.True(seen[i - 1] <= seen[i], "older after newer: " + string.Join(' ', seen));
            }
        }
    }

    [Fact]
    public void TheConfigurationHoldsItemsAndReloadsAfterASaveByQeldef()
    {
        IConfigurationRoot configuration = new ConfigurationBuilder()
            .AddDefinitions(source => source.Store = _folders.Options)
            .Build();
        try
        {
            Assert.Equal("red at System", configuration["colours:Items:red:Name"]);
            Assert.Equal("about red", configuration["colours:Items:red:Description"]);
            Assert.Equal("warm at System", configuration["colours:Items:warm:Name"]);
            Assert.Equal("units at User", configuration["units:Name"]);
            Assert.Equal("metre at User", configuration.GetSection("units:Items:metre")["Name"]);
            Assert.Null(configuration["colours:Items:teal:Name"]);

            using var reloaded = new ManualResetEventSlim();
            using IDisposable registration = ChangeToken.OnChange(
                configuration.GetReloadToken, () =>
                {
                    if (configuration["colours:Items:teal:Name"] == "Teal")
                    {
                        reloaded.Set();
                    }
                });
            _folders.Qeldef("set", "colours", "teal", "--name", "Teal", "--level", "user");
            Assert.True(reloaded.Wait(Heard), "the configuration was not reloaded");
            Assert.Equal("red at System", configuration["colours:Items:red:Name"]);
        }
        finally
        {
            (configuration as IDisposable)?.Dispose();
        }
    }

    [Fact]
    public void TheConfigurationCanExposeChosenDefinitionsOnly()
    {
        IConfigurationRoot configuration = new ConfigurationBuilder()
            .AddDefinitions(source =>
            {
                source.Store = _folders.Options;
                source.Definitions = new[] { "units" };
                source.ReloadOnChange = false;
            })
            .Build();
        Assert.Equal("metre at User", configuration["units:Items:metre:Name"]);
        Assert.Null(configuration["colours:Items:red:Name"]);
        (configuration as IDisposable)?.Dispose();
    }

    [Fact]
    public void TheServiceCollectionGivesOneStoreFromItsOptions()
    {
        var services = new ServiceCollection();
        services.AddDefinitionStore(options =>
        {
            options.SystemDirectory = _folders.Options.SystemDirectory;
            options.UserDirectory = _folders.Options.UserDirectory;
        });
        using (ServiceProvider provider = services.BuildServiceProvider())
        {
            DefinitionStore store = provider.GetRequiredService<DefinitionStore>();
            Assert.Same(store, provider.GetRequiredService<DefinitionStore>());
            Assert.Equal(_folders.Options.UserDirectory,
                         provider.GetRequiredService<IOptions<DefinitionStoreOptions>>()
                             .Value.UserDirectory);
            Assert.Equal("metre at User", store.GetItem("units", "metre").Name);
            Assert.Null(provider.GetRequiredService<IOptions<DefinitionStoreOptions>>()
                            .Value.ProjectDirectory);
        }
        Assert.Throws<ArgumentNullException>(
            () => services.AddDefinitionStore(null!));
    }

    [Fact]
    public void TwoRegistrationsGiveOneStoreThatTheConfigurationCanShare()
    {
        var services = new ServiceCollection();
        services.AddDefinitionStore(options => options.SystemDirectory = _folders.Options.SystemDirectory);
        services.AddDefinitionStore(options => options.UserDirectory = _folders.Options.UserDirectory);
        using ServiceProvider provider = services.BuildServiceProvider();
        DefinitionStore store = Assert.Single(provider.GetServices<DefinitionStore>());
        Assert.Same(store, Assert.Single(provider.GetServices<IDefinitionStore>()));
        // Both calls' settings are in the one store.
        Assert.Equal("metre at User", store.GetItem("units", "metre").Name);
        Assert.Equal("red at System", store.GetItem("colours", "red").Name);

        var configuration = (ConfigurationRoot)new ConfigurationBuilder()
            .AddDefinitions(source => source.SharedStore = provider.GetRequiredService<IDefinitionStore>())
            .Build();
        Assert.Equal("metre at User", configuration["units:Items:metre:Name"]);
        configuration.Dispose();
        // The shared store stays usable after the configuration is disposed.
        Assert.Equal("metre at User", store.GetItem("units", "metre").Name);
    }
}
