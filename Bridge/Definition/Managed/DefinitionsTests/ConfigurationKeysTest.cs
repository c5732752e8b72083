using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using Microsoft.Extensions.Configuration;
using Microsoft.Extensions.Logging;
using Xunit;

namespace Qel.Definitions.Tests;

// The configuration's keys: one per item of the merged view, under Items, faithful or reported.
public sealed class ConfigurationKeysTest : IDisposable
{
    private readonly StoreFolders _folders = new();

    public ConfigurationKeysTest()
    {
        // `orange` sits below `warm` at the system level; the project level moves it below
        // `brand`, whose id sorts before `warm`, and renames it.
        _folders.Write(DefinitionLevel.System, "colours", "warm", "warm/orange", "warm/red",
                       "brand");
        _folders.Write(DefinitionLevel.Project, "colours", "brand", "brand/orange");
    }

    public void Dispose() => _folders.Dispose();

    public sealed class Colour
    {
        public string Name { get; set; } = "";
        public string Description { get; set; } = "";
        public string Parent { get; set; } = "";
    }

    [Fact]
    public void AMovedItemHasTheMergedViewsAnswer()
    {
        using ConfigurationRoot configuration = Configuration(new RecordingLogger());
        Assert.Equal(_folders.Store.GetItem("colours", "orange").Name,
                     configuration["colours:Items:orange:Name"]);
        Assert.Equal("orange at Project", configuration["colours:Items:orange:Name"]);
        Assert.Equal("brand", configuration["colours:Items:orange:Parent"]);
        Assert.Equal("colours", configuration["colours:Items:warm:Parent"]);
        Assert.Equal("colours at Project", configuration["colours:Name"]);
    }

    public static IEnumerable<object[]> Binders() => new[]
    {
        new object[] { "source-generated" },
        new object[] { "reflection" },
    };

    [Theory]
    [MemberData(nameof(Binders))]
    public void ASectionBindsToADictionaryOfExactlyTheItems(string binder)
    {
        using ConfigurationRoot configuration = Configuration(new RecordingLogger());
        IConfigurationSection items = configuration.GetSection("colours:Items");
        Dictionary<string, Colour> colours = binder == "reflection"
                                                 ? ReflectionGet<Dictionary<string, Colour>>(items)
                                                 : items.Get<Dictionary<string, Colour>>()!;
        Assert.Equal(new[] { "brand", "orange", "red", "warm" },
                     colours.Keys.OrderBy(key => key, StringComparer.Ordinal));
        Assert.Equal(("orange at Project", "brand"), (colours["orange"].Name, colours["orange"].Parent));
        Assert.Equal("about red", colours["red"].Description);
    }

    [Theory]
    [MemberData(nameof(Binders))]
    public void IdsTheConfigurationCannotHoldAreLeftOutAndReportedOnce(string binder)
    {
        using (DefinitionEdit edit = _folders.Store.Edit("colours"))
        {
            Assert.True(edit.TryLock(DefinitionLevel.User));
            edit.SetItem("colours", new DefinitionItem("Red", "capital"), DefinitionLevel.User);
            edit.SetItem("colours", new DefinitionItem("a:b", "phantom"), DefinitionLevel.User);
            edit.Commit();
        }
        var log = new RecordingLogger();
        using ConfigurationRoot configuration = Configuration(log);
        IConfigurationSection items = configuration.GetSection("colours:Items");
        Dictionary<string, Colour> colours = binder == "reflection"
                                                 ? ReflectionGet<Dictionary<string, Colour>>(items)
                                                 : items.Get<Dictionary<string, Colour>>()!;
        // "Red" sorts first in ordinal order and is kept; "red" is left out.
        Assert.Equal(new[] { "Red", "brand", "orange", "warm" },
                     colours.Keys.OrderBy(key => key, StringComparer.Ordinal));
        Assert.Equal("capital", colours["Red"].Name);
        Assert.Null(configuration["colours:Items:a"]);
        Assert.Null(configuration.GetSection("colours:Items:a:b")["Name"]);
        Assert.Equal(2, log.Warnings.Count);
        Assert.Contains(log.Warnings, text => text.Contains("'red'") && text.Contains("case"));
        Assert.Contains(log.Warnings, text => text.Contains("'a:b'") && text.Contains("':'"));

        configuration.Reload();
        Assert.Equal(2, log.Warnings.Count);
    }

    private ConfigurationRoot Configuration(RecordingLogger log)
    {
        return (ConfigurationRoot)new ConfigurationBuilder()
            .AddDefinitions(source =>
            {
                source.SharedStore = _folders.Store;
                source.ReloadOnChange = false;
                source.Logger = log;
            })
            .Build();
    }

    // ConfigurationBinder.Get<T> reached through metadata, which the source generator does not
    // intercept.
    private static T ReflectionGet<T>(IConfiguration configuration)
    {
        MethodInfo get = typeof(ConfigurationBinder).GetMethods()
            .Single(method => method.Name == "Get" && method.IsGenericMethod &&
                              method.GetParameters().Length == 1)
            .MakeGenericMethod(typeof(T));
        return (T)get.Invoke(null, new object[] { configuration })!;
    }

    private sealed class RecordingLogger : ILogger
    {
        public List<string> Warnings { get; } = new();

        public IDisposable? BeginScope<TState>(TState state) where TState : notnull => null;

        public bool IsEnabled(LogLevel logLevel) => true;

        public void Log<TState>(LogLevel logLevel, EventId eventId, TState state,
                                Exception? exception, Func<TState, Exception?, string> formatter)
        {
            Assert.Equal(LogLevel.Warning, logLevel);
            Warnings.Add(formatter(state, exception));
        }
    }
}
