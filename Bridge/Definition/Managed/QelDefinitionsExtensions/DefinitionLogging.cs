using System;
using Microsoft.Extensions.Logging;

namespace Qel.Definitions;

/// <summary>Routes a store's native reports to an <see cref="ILogger"/>.</summary>
public static class DefinitionLogging
{
    private static readonly Action<ILogger, string, string, Exception?> s_report =
        LoggerMessage.Define<string, string>(
            LogLevel.Warning, new EventId(1, "DefinitionReport"),
            "Definition store: {Message} ({Function})");

    /// <summary>Sets <see cref="DefinitionStoreOptions.ReportHandler"/> so that each report is
    /// logged to <paramref name="logger"/> as a warning (event 1, <c>DefinitionReport</c>,
    /// with the values <c>Message</c> and <c>Function</c>).</summary>
    /// <param name="options">The options of the store.</param>
    /// <param name="logger">Where the reports go.</param>
    /// <returns><paramref name="options"/>.</returns>
    /// <exception cref="ArgumentNullException">An argument is null.</exception>
    public static DefinitionStoreOptions LogReportsTo(this DefinitionStoreOptions options,
                                                      ILogger logger)
    {
        ArgumentNullException.ThrowIfNull(options);
        ArgumentNullException.ThrowIfNull(logger);
        options.ReportHandler = report => s_report(logger, report.Message, report.Function, null);
        return options;
    }

    // A copy of `options` whose reports go to `logger`, or `options` itself when they go
    // somewhere already or there is no logger: the caller's options are left as they are.
    internal static DefinitionStoreOptions Logged(DefinitionStoreOptions options, ILogger? logger)
    {
        if (options.ReportHandler != null || logger == null)
        {
            return options;
        }
        return new DefinitionStoreOptions
        {
            SystemDirectory = options.SystemDirectory,
            UserDirectory = options.UserDirectory,
            ProjectDirectory = options.ProjectDirectory,
            WatchChanges = options.WatchChanges,
        }.LogReportsTo(logger);
    }
}
