using System;
using System.Collections.Generic;
using System.Threading;
using Microsoft.Extensions.DependencyInjection;
using Microsoft.Extensions.Logging;
using Xunit;

namespace Qel.Definitions.Tests;

// The native library's reports of violated preconditions reach the store's handler alone, on
// the calling thread once the call is done. Without a handler the store is quiet: the test
// runner fails managed_definitions on any native report written to standard error.
public sealed class ReportsTest : IDisposable
{
    private const string NoFolder = "No path found at given level";

    private readonly StoreFolders _folders = new();

    public ReportsTest()
    {
        _folders.Write(DefinitionLevel.System, "colours", "warm");
    }

    public void Dispose() => _folders.Dispose();

    // Options of a store whose user level has no folder, so that locking it is reported.
    private DefinitionStoreOptions WithoutUserFolder(Action<DefinitionReport>? handler) => new()
    {
        SystemDirectory = _folders.Options.SystemDirectory,
        ProjectDirectory = _folders.Options.ProjectDirectory,
        ReportHandler = handler,
    };

    [Fact]
    public void AReportReachesTheHandlerOnTheCallingThreadWhichMayQueryTheStore()
    {
        var heard = new List<(DefinitionReport Report, int Thread, bool Contains)>();
        DefinitionStore? store = null;
        store = new DefinitionStore(WithoutUserFolder(
            report => heard.Add((report, Environment.CurrentManagedThreadId,
                                 store!.Contains("colours")))));
        using (store)
        {
            using DefinitionEdit edit = store.Edit("colours");
            Assert.Empty(heard);
            Assert.False(edit.TryLock(DefinitionLevel.User, out DefinitionLockFailure failure));
            Assert.Equal(DefinitionLockFailure.NoFolder, failure);
            (DefinitionReport report, int thread, bool contains) = Assert.Single(heard);
            Assert.Equal(NoFolder, report.Message);
            Assert.Contains("boLock", report.Function);
            Assert.Equal(Environment.CurrentManagedThreadId, thread);
            Assert.True(contains);
        }
    }

    [Fact]
    public void AHandlerThatThrowsDoesNotFailTheCall()
    {
        int calls = 0;
        using var store = new DefinitionStore(WithoutUserFolder(_ =>
        {
            Interlocked.Increment(ref calls);
            throw new InvalidOperationException("the handler's own failure");
        }));
        using DefinitionEdit edit = store.Edit("colours");
        Assert.False(edit.TryLock(DefinitionLevel.User, out DefinitionLockFailure failure));
        Assert.Equal(DefinitionLockFailure.NoFolder, failure);
        Assert.False(edit.TryLock(DefinitionLevel.User));
        Assert.Equal(2, calls);
    }

    [Fact]
    public void TheContainersStoreLogsReportsAsWarnings()
    {
        var loggers = new CapturingLoggers();
        var services = new ServiceCollection();
        services.AddSingleton<ILoggerFactory>(loggers);
        services.AddDefinitionStore(options =>
        {
            options.SystemDirectory = _folders.Options.SystemDirectory;
            options.ProjectDirectory = _folders.Options.ProjectDirectory;
        });
        using (ServiceProvider provider = services.BuildServiceProvider())
        {
            using DefinitionEdit edit = provider.GetRequiredService<DefinitionStore>().Edit("colours");
            Assert.False(edit.TryLock(DefinitionLevel.User));
        }
        (string category, LogLevel level, EventId id, string text) = Assert.Single(loggers.Logged);
        Assert.Equal("Qel.Definitions.DefinitionStore", category);
        Assert.Equal(LogLevel.Warning, level);
        Assert.Equal(1, id.Id);
        Assert.StartsWith("Definition store: " + NoFolder + " (", text);
    }

    // A logger factory that keeps what its loggers are given.
    private sealed class CapturingLoggers : ILoggerFactory
    {
        public List<(string Category, LogLevel Level, EventId Id, string Text)> Logged { get; } =
            new();

        public ILogger CreateLogger(string categoryName) => new Logger(this, categoryName);

        public void AddProvider(ILoggerProvider provider)
        {
        }

        public void Dispose()
        {
        }

        private sealed class Logger : ILogger
        {
            private readonly CapturingLoggers _owner;
            private readonly string _category;

            public Logger(CapturingLoggers owner, string category)
            {
                _owner = owner;
                _category = category;
            }

            public IDisposable? BeginScope<TState>(TState state) where TState : notnull => null;

            public bool IsEnabled(LogLevel logLevel) => true;

            public void Log<TState>(LogLevel logLevel, EventId eventId, TState state,
                                    Exception? exception,
                                    Func<TState, Exception?, string> formatter)
            {
                lock (_owner.Logged)
                {
                    _owner.Logged.Add((_category, logLevel, eventId, formatter(state, exception)));
                }
            }
        }
    }
}
