using System;
using System.Collections.Generic;
using System.Diagnostics.CodeAnalysis;
using System.IO;
using System.Threading;
using System.Threading.Tasks;
using Qel.Interop;

namespace Qel.Definitions;

/// <summary>
/// An edit of one definition, from <see cref="DefinitionStore.Edit"/>. Lock each level to change
/// (<see cref="TryLock(DefinitionLevel)"/> or <see cref="LockAsync"/>), set and remove items
/// there, then <see cref="Commit"/>, which saves every locked level and releases the locks.
/// The store's readers see each change at once, before the commit (<see cref="Revert"/> takes
/// the changes back). Disposing an edit that was not committed discards it: the locked levels
/// are read again from their documents, which stay as they were, a document that only this
/// edit's lock created is removed again, and the locks go; the same happens when the runtime
/// finalizes an edit never disposed (without the removal). A commit that fails leaves the edit
/// open: commit again once the cause is fixed, or dispose it. Used by one thread at a time.
/// </summary>
public sealed class DefinitionEdit : IDisposable
{
    // How often LockAsync tries again while another writer holds the level.
    private static readonly TimeSpan LockRetry = TimeSpan.FromMilliseconds(50);

    private readonly DefinitionStore _store;
    private readonly EditHandle _handle;
    private readonly HashSet<DefinitionLevel> _locked = new();
    // The documents of the locked levels that were missing when this edit locked them: the
    // native access tells whether its lock created one that is still as it made it.
    private readonly Dictionary<DefinitionLevel, string> _created = new();

    internal DefinitionEdit(DefinitionStore store, string definitionId, EditHandle handle)
    {
        _store = store;
        DefinitionId = definitionId;
        _handle = handle;
    }

    /// <summary>The definition edited.</summary>
    public string DefinitionId { get; }

    /// <summary>Whether this edit holds <paramref name="level"/> locked.</summary>
    /// <param name="level">The level.</param>
    /// <returns>True once a lock of it succeeded, until the edit ends.</returns>
    public bool IsLocked(DefinitionLevel level) => _locked.Contains(level);

    /// <summary>Locks <paramref name="level"/> for this edit, creating its document (holding the
    /// definition's root item) when it is missing.</summary>
    /// <param name="level">The user or project level.</param>
    /// <returns>True when this edit holds the lock, also when it held it already.</returns>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="level"/> is no
    /// level.</exception>
    /// <exception cref="DefinitionLockException">The level's document exists but cannot be
    /// read (<see cref="DefinitionLockFailure.Unreadable"/>).</exception>
    /// <exception cref="ObjectDisposedException">The edit ended.</exception>
    public bool TryLock(DefinitionLevel level) => TryLock(level, out _);

    /// <summary>Locks <paramref name="level"/> for this edit, and says why not.</summary>
    /// <param name="level">The user or project level.</param>
    /// <param name="failure">Why the lock was not obtained; <see cref="DefinitionLockFailure.None"/> when
    /// it was.</param>
    /// <returns>True when this edit holds the lock, also when it held it already.</returns>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="level"/> is no
    /// level.</exception>
    /// <exception cref="DefinitionLockException">The level's document exists but cannot be
    /// read (<see cref="DefinitionLockFailure.Unreadable"/>): an edit would replace it with
    /// what the edit holds alone.</exception>
    /// <exception cref="ObjectDisposedException">The edit ended.</exception>
    public bool TryLock(DefinitionLevel level, out DefinitionLockFailure failure)
    {
        EditChecks.LevelCheck(level);
        ObjectDisposedException.ThrowIf(_handle.IsClosed, this);
        failure = DefinitionLockFailure.None;
        if (_locked.Contains(level))
        {
            return true;
        }
        if (level == DefinitionLevel.System)
        {
            failure = DefinitionLockFailure.SystemLevel;
            return false;
        }
        DefinitionLevelState before = _store.GetLevels(DefinitionId)[(int)level];
        if (before.IsUnreadable)
        {
            throw LockFailed(level, DefinitionLockFailure.Unreadable, null, before);
        }
        int locked;
        using (EditHandle.Use access = _handle.Enter())
        {
            NativeMethods.Check(
                NativeEntryPoints.qelWriteAccessLock(access.Pointer, (int)level, out locked));
        }
        if (locked != 0)
        {
            _locked.Add(level);
            if (!before.Exists && before.DocumentPath != null)
            {
                _created[level] = before.DocumentPath;
            }
            return true;
        }
        int reason;
        using (EditHandle.Use access = _handle.Enter())
        {
            NativeMethods.Check(NativeEntryPoints.qelWriteAccessLockFailureGet(
                access.Pointer, (int)level, out reason));
        }
        failure = (DefinitionLockFailure)reason;
        return false;
    }

    /// <summary>Locks <paramref name="level"/>, waiting while another writer holds it.</summary>
    /// <param name="level">The user or project level.</param>
    /// <param name="timeout">How long to wait at most, or
    /// <see cref="Timeout.InfiniteTimeSpan"/>.</param>
    /// <param name="cancellationToken">Ends the wait.</param>
    /// <returns>A task that completes once the lock is held.</returns>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="timeout"/> is negative and
    /// not infinite.</exception>
    /// <exception cref="DefinitionLockException">The lock cannot be had: another writer still
    /// held it when the time was up (<see cref="DefinitionLockFailure.Held"/>), or it cannot be
    /// had at all (any other failure, at once).</exception>
    /// <exception cref="OperationCanceledException">The wait was cancelled.</exception>
    public async Task LockAsync(DefinitionLevel level, TimeSpan timeout,
                                CancellationToken cancellationToken = default)
    {
        if (timeout < TimeSpan.Zero && timeout != Timeout.InfiniteTimeSpan)
        {
            throw new ArgumentOutOfRangeException(nameof(timeout), timeout,
                                                  "The timeout must not be negative.");
        }
        DateTime deadline = timeout == Timeout.InfiniteTimeSpan
                                ? DateTime.MaxValue
                                : DateTime.UtcNow + timeout;
        for (;;)
        {
            cancellationToken.ThrowIfCancellationRequested();
            if (TryLock(level, out DefinitionLockFailure failure))
            {
                return;
            }
            TimeSpan left = deadline - DateTime.UtcNow;
            if (failure != DefinitionLockFailure.Held || left <= TimeSpan.Zero)
            {
                throw LockFailed(level, failure, failure == DefinitionLockFailure.Held ? timeout : null);
            }
            await Task.Delay(left < LockRetry ? left : LockRetry, cancellationToken)
                .ConfigureAwait(false);
        }
    }

    /// <summary>The item as the merged view shows it now, edits included.</summary>
    /// <param name="itemId">The item's id.</param>
    /// <param name="item">A copy of the item, or null.</param>
    /// <returns>False when no level holds the id.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="itemId"/> is null.</exception>
    /// <exception cref="ObjectDisposedException">The edit ended.</exception>
    public unsafe bool TryGetItem(string itemId, [NotNullWhen(true)] out DefinitionItem? item)
    {
        ArgumentNullException.ThrowIfNull(itemId);
        ObjectDisposedException.ThrowIf(_handle.IsClosed, this);
        IntPtr items;
        char* text;
        long* lengths;
        int count;
        int status;
        using (EditHandle.Use access = _handle.Enter())
        fixed (char* pId = itemId)
        {
            status = NativeEntryPoints.qelWriteAccessItemGet(access.Pointer, pId, itemId.Length,
                                                             out items, out text, out lengths,
                                                             out count);
        }
        try
        {
            NativeMethods.Check(status);
            item = count == 0 ? null : NativeMethods.ItemMake(ref text, ref lengths);
            return item != null;
        }
        finally
        {
            NativeEntryPoints.qelItemsFree(items);
        }
    }

    /// <summary>Sets <paramref name="item"/> below the item <paramref name="parentId"/> at
    /// <paramref name="level"/>, which this edit must hold locked. An item of that id below the
    /// same parent is replaced and keeps its children.</summary>
    /// <param name="parentId">The parent's id, or the definition's id for a top item.</param>
    /// <param name="item">The item.</param>
    /// <param name="level">The level.</param>
    /// <exception cref="ArgumentNullException">An argument is null.</exception>
    /// <exception cref="DefinitionException">The edit was refused:
    /// <see cref="DefinitionException.Result"/> says why (level not locked, parent not found, id
    /// below another parent, illegal id, system level, ...). Nothing was changed.</exception>
    /// <exception cref="ObjectDisposedException">The edit ended.</exception>
    public unsafe void SetItem(string parentId, DefinitionItem item, DefinitionLevel level)
    {
        ArgumentNullException.ThrowIfNull(parentId);
        ArgumentNullException.ThrowIfNull(item);
        EditChecks.LevelCheck(level);
        ObjectDisposedException.ThrowIf(_handle.IsClosed, this);
        IntPtr nativeItem = NativeMethods.ItemCreate(item);
        int result;
        int status;
        try
        {
            using (EditHandle.Use access = _handle.Enter())
            fixed (char* pParentId = parentId)
            {
                status = NativeEntryPoints.qelWriteAccessItemSetResult(
                    access.Pointer, pParentId, parentId.Length, nativeItem, (int)level,
                    out result);
            }
        }
        finally
        {
            NativeMethods.qelItemFree(nativeItem);
        }
        NativeMethods.Check(status);
        var refusal = (DefinitionEditResult)result;
        string what = $"Cannot set the item '{item.Id}' below '{parentId}' in '{DefinitionId}'";
        if (refusal == DefinitionEditResult.ParentNotFound &&
            _store.LevelHolding(DefinitionId, parentId, level) is DefinitionLevel holder)
        {
            string at = NativeMethods.LevelName(level);
            throw new DefinitionException(
                $"{what} at the {at} level: the parent is in the merged view from the " +
                    $"{NativeMethods.LevelName(holder)} level, and the {at} level does not hold " +
                    $"it; set it at the {at} level first, or choose a parent this level holds",
                DefinitionId, refusal, level);
        }
        EditChecks.Check(refusal, DefinitionId, level, what);
    }

    /// <summary>Removes the item <paramref name="itemId"/> with everything below it at
    /// <paramref name="level"/>, which this edit must hold locked.</summary>
    /// <param name="itemId">The item's id.</param>
    /// <param name="level">The level.</param>
    /// <exception cref="ArgumentNullException"><paramref name="itemId"/> is null.</exception>
    /// <exception cref="DefinitionException">The edit was refused (level not locked, no such
    /// item at the level, system level, ...). Nothing was changed.</exception>
    /// <exception cref="ObjectDisposedException">The edit ended.</exception>
    public unsafe void RemoveItem(string itemId, DefinitionLevel level)
    {
        ArgumentNullException.ThrowIfNull(itemId);
        EditChecks.LevelCheck(level);
        ObjectDisposedException.ThrowIf(_handle.IsClosed, this);
        int result;
        int status;
        using (EditHandle.Use access = _handle.Enter())
        fixed (char* pItemId = itemId)
        {
            status = NativeEntryPoints.qelWriteAccessItemRemoveResult(
                access.Pointer, pItemId, itemId.Length, (int)level, out result);
        }
        NativeMethods.Check(status);
        EditChecks.Check((DefinitionEditResult)result, DefinitionId, level,
                         $"Cannot remove the item '{itemId}' from '{DefinitionId}'");
    }

    /// <summary>Saves every locked level, all of them published together, releases the locks
    /// and ends the edit. Nothing locked: nothing to save.</summary>
    /// <exception cref="DefinitionSaveException">A level was not saved, so none was: every
    /// document keeps its previous content whole. The edit stays open with its locks and
    /// changes: fix the cause and commit again, or dispose the edit, which gives the store's
    /// view back to the documents.</exception>
    /// <exception cref="ObjectDisposedException">The edit ended already.</exception>
    public unsafe void Commit()
    {
        ObjectDisposedException.ThrowIf(_handle.IsClosed, this);
        int* outcomes = stackalloc int[3];
        using (EditHandle.Use access = _handle.Enter())
        {
            NativeMethods.Check(
                NativeEntryPoints.qelWriteAccessRelease(access.Pointer, outcomes, 3));
        }
        var told = new SortedDictionary<DefinitionLevel, DefinitionSaveOutcome>();
        for (int level = 0; level < 3; ++level)
        {
            // Negative: not locked, so not written.
            if (outcomes[level] >= 0)
            {
                told[(DefinitionLevel)level] = (DefinitionSaveOutcome)outcomes[level];
            }
        }
        // The level named is the one whose failure has a cause of the system's, where one has:
        // the others were held back so that none is saved alone.
        DefinitionLevel? failed = null;
        Exception? cause = null;
        foreach (KeyValuePair<DefinitionLevel, DefinitionSaveOutcome> outcome in told)
        {
            if (outcome.Value != DefinitionSaveOutcome.Saved &&
                outcome.Value != DefinitionSaveOutcome.NothingToSave && cause == null)
            {
                cause = Cause(NativeEntryPoints.qelWriteAccessSaveCauseGet, outcome.Key);
                failed = cause != null || failed == null ? outcome.Key : failed;
            }
        }
        if (failed is DefinitionLevel stopped)
        {
            DefinitionSaveOutcome outcome = told[stopped];
            string why = EditChecks.SaveWhy(outcome);
            if (outcome == DefinitionSaveOutcome.WriteFailed && cause != null)
            {
                why = $"the document could not be written: {cause.Message}";
            }
            throw new DefinitionSaveException(
                $"Could not save the {NativeMethods.LevelName(stopped)} document of " +
                    $"'{DefinitionId}': {why}; nothing was saved, and the edit is still open",
                DefinitionId, stopped, outcome, told, cause);
        }
        _locked.Clear();
        _created.Clear();
        // Holds no lock any more: its release discards nothing.
        _handle.Dispose();
    }

    /// <summary>Commits on a thread of the pool, since saving may wait on the disk: see
    /// <see cref="Commit"/>.</summary>
    /// <param name="cancellationToken">Cancels the commit before it starts; a save under way
    /// is not interrupted.</param>
    /// <returns>A task that completes once the edit is committed.</returns>
    public Task CommitAsync(CancellationToken cancellationToken = default)
    {
        return Task.Run(Commit, cancellationToken);
    }

    /// <summary>Takes back every change of this edit: the locked levels are read again from
    /// their documents, a document that only this edit's lock created is removed, and the locks
    /// are released. The edit stays open: lock and edit again, or dispose it.</summary>
    /// <exception cref="ObjectDisposedException">The edit ended.</exception>
    public void Revert()
    {
        ObjectDisposedException.ThrowIf(_handle.IsClosed, this);
        CreatedRemove();
        NativeMethods.Check(NativeMethods.qelWriteAccessRevert(_handle));
        _locked.Clear();
    }

    /// <summary>Ends the edit. Without a <see cref="Commit"/> the edit is discarded: the
    /// locked levels are read again from their documents, which stay as they were, a document
    /// that only this edit's lock created is removed again, and the locks are released. Later
    /// calls do nothing.</summary>
    public void Dispose()
    {
        if (!_handle.IsClosed)
        {
            CreatedRemove();
        }
        _locked.Clear();
        _handle.Dispose();
    }

    // Removes the documents that this edit's locks created and no other writer saved since,
    // while it still holds them, so that none can save into them meanwhile. One that cannot be
    // removed (another program holds it open) stays, holding the definition's root alone.
    private void CreatedRemove()
    {
        foreach (KeyValuePair<DefinitionLevel, string> created in _created)
        {
            if (_locked.Contains(created.Key) && LockCreated(created.Key))
            {
                try
                {
                    File.Delete(created.Value);
                }
                catch (IOException)
                {
                }
                catch (UnauthorizedAccessException)
                {
                }
            }
        }
        _created.Clear();
    }

    private bool LockCreated(DefinitionLevel level)
    {
        int created;
        using (EditHandle.Use access = _handle.Enter())
        {
            NativeMethods.Check(
                NativeMethods.qelWriteAccessLockCreated(access.Pointer, (int)level, out created));
        }
        return created != 0;
    }

    // A native cause function's answer for `level` as an exception, or null.
    private unsafe delegate int CauseGet(IntPtr pWriteAccess, int iLevel, out int iCode,
                                         out char* pText, out long iLength);

    private unsafe Exception? Cause(CauseGet causeGet, DefinitionLevel level)
    {
        int code;
        char* text;
        long length;
        using (EditHandle.Use access = _handle.Enter())
        {
            NativeMethods.Check(causeGet(access.Pointer, (int)level, out code, out text,
                                         out length));
        }
        return NativeMethods.SystemCauseMake(code, text, length);
    }

    private unsafe DefinitionLockException LockFailed(DefinitionLevel level,
                                                      DefinitionLockFailure failure,
                                                      TimeSpan? waited,
                                               DefinitionLevelState? state = null)
    {
        Exception? cause = failure is DefinitionLockFailure.SystemLevel or
                               DefinitionLockFailure.Unreadable || _handle.IsClosed
                               ? null
                               : Cause(NativeEntryPoints.qelWriteAccessLockCauseGet, level);
        string why = failure switch
        {
            DefinitionLockFailure.Held => "another writer holds it" +
                                (waited is TimeSpan time ? $" (waited {time})" : ""),
            DefinitionLockFailure.NoDocument => "its document does not exist and could not be made",
            DefinitionLockFailure.NotRegular => "its lock file is not a regular file",
            DefinitionLockFailure.Unopenable => "its lock file cannot be created or opened",
            DefinitionLockFailure.NoFolder => "the level has no folder",
            DefinitionLockFailure.SystemLevel =>
                "the system level is read-only here: it is installed with the product",
            DefinitionLockFailure.Unreadable =>
                $"its document cannot be read ({state?.FaultText}); repair or remove it first",
            DefinitionLockFailure.LocalOnly =>
                "its folder's file system keeps locks within this machine; edit it on the " +
                    "machine that holds the folder",
            DefinitionLockFailure.ReadOnly => "its folder is on a read-only file system",
            DefinitionLockFailure.Denied =>
                "no permission to create or open its lock file in its folder",
            _ => failure.ToString(),
        };
        if (cause != null)
        {
            why += $" ({cause.Message})";
        }
        return new DefinitionLockException(
            $"Cannot lock the {NativeMethods.LevelName(level)} level of '{DefinitionId}': {why}",
            DefinitionId, level, failure, cause);
    }
}

// Turns a refused edit into its exception: a failed write is a failed save.
internal static class EditChecks
{
    internal static void LevelCheck(DefinitionLevel level)
    {
        if (level < DefinitionLevel.System || level > DefinitionLevel.Project)
        {
            throw new ArgumentOutOfRangeException(nameof(level), level, "No such level.");
        }
    }

    internal static void Check(DefinitionEditResult result, string definitionId,
                               DefinitionLevel level, string what, Exception? cause = null)
    {
        if (result == DefinitionEditResult.Done)
        {
            return;
        }
        string why = result == DefinitionEditResult.WriteFailed && cause != null
                         ? $"the document could not be written: {cause.Message}"
                         : Why(result, level);
        string message = $"{what} at the {NativeMethods.LevelName(level)} level: {why}";
        if (result == DefinitionEditResult.WriteFailed)
        {
            var outcomes = new SortedDictionary<DefinitionLevel, DefinitionSaveOutcome>
            {
                [level] = DefinitionSaveOutcome.WriteFailed,
            };
            throw new DefinitionSaveException(message, definitionId, level,
                                              DefinitionSaveOutcome.WriteFailed, outcomes, cause);
        }
        throw new DefinitionException(message, definitionId, result, level);
    }

    // Why an edit was refused, in this API's words.
    internal static string Why(DefinitionEditResult result, DefinitionLevel? level)
    {
        string at = level is DefinitionLevel known ? NativeMethods.LevelName(known) : "";
        return result switch
        {
            DefinitionEditResult.NotLocked => $"this edit does not hold the {at} level locked",
            DefinitionEditResult.ParentNotFound => "no level holds an item of the parent's id",
            DefinitionEditResult.BelowOtherParent =>
                $"the {at} level holds the item below another parent; give that parent, or " +
                    "remove the item first to move it",
            DefinitionEditResult.IllegalDefinitionId =>
                "the id cannot name a document (empty, '.', '..', a slash, a backslash, a zero " +
                    "character, or longer than 244 bytes)",
            DefinitionEditResult.IllegalItemId =>
                "the item id is empty or the definition's own",
            DefinitionEditResult.SystemLevel =>
                "the system level is read-only here: it is installed with the product",
            DefinitionEditResult.NoFolder => $"the {at} level has no folder",
            DefinitionEditResult.WriteFailed =>
                "the document could not be written; the previous one stays whole",
            DefinitionEditResult.ItemNotFound => $"the {at} level holds no item of that id",
            _ => result.ToString(),
        };
    }

    internal static string SaveWhy(DefinitionSaveOutcome outcome)
    {
        return outcome switch
        {
            DefinitionSaveOutcome.TooLarge =>
                "the document would be deeper or larger than a reader accepts",
            DefinitionSaveOutcome.WriteFailed =>
                "the document could not be written (a full disk, a folder that refuses new " +
                    "files)",
            DefinitionSaveOutcome.HeldOpen => "another program has the document open; try again",
            _ => outcome.ToString(),
        };
    }
}
