using System;
using System.Collections.Generic;
using System.IO;

namespace Qel.Definitions;

/// <summary>An edit or creation that was refused: <see cref="Result"/> says why, and nothing was
/// changed, in memory or on disk.</summary>
public class DefinitionException : Exception
{
    /// <summary>A refusal of an edit of <paramref name="definitionId"/>.</summary>
    /// <param name="message">What was refused and why.</param>
    /// <param name="definitionId">The definition.</param>
    /// <param name="result">Why.</param>
    /// <param name="level">The level edited, if the edit had one.</param>
    public DefinitionException(string message, string definitionId, DefinitionEditResult result,
                               DefinitionLevel? level)
        : this(message, definitionId, result, level, null)
    {
    }

    /// <summary>A refusal of an edit of <paramref name="definitionId"/> for the cause
    /// <paramref name="innerException"/>.</summary>
    /// <param name="message">What was refused and why.</param>
    /// <param name="definitionId">The definition.</param>
    /// <param name="result">Why.</param>
    /// <param name="level">The level edited, if the edit had one.</param>
    /// <param name="innerException">What caused it, or null.</param>
    public DefinitionException(string message, string definitionId, DefinitionEditResult result,
                               DefinitionLevel? level, Exception? innerException)
        : base(message, innerException)
    {
        DefinitionId = definitionId;
        Result = result;
        Level = level;
    }

    /// <summary>The definition edited.</summary>
    public string DefinitionId { get; }

    /// <summary>Why the edit was refused.</summary>
    public DefinitionEditResult Result { get; }

    /// <summary>The level edited; null for a refusal that concerns no level.</summary>
    public DefinitionLevel? Level { get; }
}

/// <summary>A level that could not be locked: <see cref="Failure"/> says why. Its
/// <see cref="DefinitionException.Result"/> is <see cref="DefinitionEditResult.NotLocked"/>.</summary>
public class DefinitionLockException : DefinitionException
{
    /// <summary>A lock of <paramref name="level"/> that failed.</summary>
    /// <param name="message">What failed and why.</param>
    /// <param name="definitionId">The definition.</param>
    /// <param name="level">The level.</param>
    /// <param name="failure">Why the lock was not obtained.</param>
    public DefinitionLockException(string message, string definitionId, DefinitionLevel level,
                                   DefinitionLockFailure failure)
        : this(message, definitionId, level, failure, null)
    {
    }

    /// <summary>A lock of <paramref name="level"/> that the operating system refused.</summary>
    /// <param name="message">What failed and why.</param>
    /// <param name="definitionId">The definition.</param>
    /// <param name="level">The level.</param>
    /// <param name="failure">Why the lock was not obtained.</param>
    /// <param name="innerException">The operating system's cause: a
    /// <see cref="System.ComponentModel.Win32Exception"/> with the Windows error code on Windows,
    /// an <see cref="IOException"/> whose <see cref="Exception.HResult"/> is the errno value
    /// elsewhere; null when the failure has no such cause.</param>
    public DefinitionLockException(string message, string definitionId, DefinitionLevel level,
                                   DefinitionLockFailure failure, Exception? innerException)
        : base(message, definitionId, DefinitionEditResult.NotLocked, level, innerException)
    {
        Failure = failure;
    }

    /// <summary>Why the lock was not obtained; <see cref="DefinitionLockFailure.Held"/> is worth trying
    /// again.</summary>
    public DefinitionLockFailure Failure { get; }
}

/// <summary>A save that failed: the document of <see cref="Level"/> could not be written and
/// keeps its previous content whole. <see cref="Outcomes"/> tells what happened to every level
/// of the commit, and the inner exception the operating system's cause where there is one (a
/// full disk, a read-only folder, no permission, a document another program holds open): a
/// <see cref="System.ComponentModel.Win32Exception"/> with the Windows error code on Windows, an
/// <see cref="IOException"/> whose <see cref="Exception.HResult"/> is the errno value
/// elsewhere.</summary>
public class DefinitionSaveException : IOException
{
    /// <summary>A save of <paramref name="level"/> that failed.</summary>
    /// <param name="message">What was not saved and why.</param>
    /// <param name="definitionId">The definition.</param>
    /// <param name="level">The first level that was not saved.</param>
    /// <param name="outcome">What happened to it.</param>
    /// <param name="outcomes">What happened to each level of the commit.</param>
    public DefinitionSaveException(string message, string definitionId, DefinitionLevel level,
                                   DefinitionSaveOutcome outcome,
                                   IReadOnlyDictionary<DefinitionLevel, DefinitionSaveOutcome> outcomes)
        : this(message, definitionId, level, outcome, outcomes, null)
    {
    }

    /// <summary>A save of <paramref name="level"/> that failed for the operating system's cause
    /// <paramref name="innerException"/>.</summary>
    /// <param name="message">What was not saved and why.</param>
    /// <param name="definitionId">The definition.</param>
    /// <param name="level">The level that was not saved.</param>
    /// <param name="outcome">What happened to it.</param>
    /// <param name="outcomes">What happened to each level of the commit.</param>
    /// <param name="innerException">The system's cause, or null.</param>
    public DefinitionSaveException(string message, string definitionId, DefinitionLevel level,
                                   DefinitionSaveOutcome outcome,
                                   IReadOnlyDictionary<DefinitionLevel, DefinitionSaveOutcome> outcomes,
                                   Exception? innerException)
        : base(message, innerException)
    {
        DefinitionId = definitionId;
        Level = level;
        Outcome = outcome;
        Outcomes = outcomes;
    }

    /// <summary>The definition.</summary>
    public string DefinitionId { get; }

    /// <summary>The level whose failure stopped the commit: the first with a cause of the
    /// operating system's where one has it, else the first that was not saved.</summary>
    public DefinitionLevel Level { get; }

    /// <summary>What happened to <see cref="Level"/>.</summary>
    public DefinitionSaveOutcome Outcome { get; }

    /// <summary>What happened to each level of the commit.</summary>
    public IReadOnlyDictionary<DefinitionLevel, DefinitionSaveOutcome> Outcomes { get; }
}
