using System;

namespace Qel.Definitions;

/// <summary>A report of a violated precondition that the native library made during a call on
/// a <see cref="DefinitionStore"/> or one of its edits, such as a lock of a level without a
/// folder. The call itself fails or answers as documented besides: the report is for the host's
/// log. See <see cref="DefinitionStoreOptions.ReportHandler"/>.</summary>
public sealed record DefinitionReport
{
    /// <summary>Makes a report.</summary>
    /// <param name="message">The report's fixed text.</param>
    /// <param name="function">The qualified name of the native function that checked.</param>
    /// <exception cref="ArgumentNullException">A text is null.</exception>
    public DefinitionReport(string message, string function)
    {
        ArgumentNullException.ThrowIfNull(message);
        ArgumentNullException.ThrowIfNull(function);
        Message = message;
        Function = function;
    }

    /// <summary>The report's fixed text, such as "No path found at given level".</summary>
    public string Message { get; }

    /// <summary>The qualified name of the native function that checked.</summary>
    public string Function { get; }
}
