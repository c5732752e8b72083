using System;
using System.Collections.Generic;
using System.IO;
using System.Threading;
using System.Threading.Tasks;
using Xunit;

namespace Qel.Definitions.Tests;

public sealed class EditTest : IDisposable
{
    private readonly StoreFolders _folders = new();
    private DefinitionStore Store => _folders.Store;

    public EditTest()
    {
        _folders.Write(DefinitionLevel.System, "colours", "warm", "warm/red");
        _folders.Write(DefinitionLevel.User, "colours", "warm", "warm/red");
    }

    public void Dispose() => _folders.Dispose();

    [Fact]
    public void CommitSavesTheLockedLevels()
    {
        using (DefinitionEdit edit = Store.Edit("colours"))
        {
            Assert.True(edit.TryLock(DefinitionLevel.User));
            Assert.True(edit.TryLock(DefinitionLevel.User));
            Assert.True(edit.IsLocked(DefinitionLevel.User));
            edit.SetItem("warm", new DefinitionItem("orange", "Orange"), DefinitionLevel.User);
            edit.RemoveItem("red", DefinitionLevel.User);
            Assert.Equal("Orange", Store.GetItem("colours", "orange").Name);
            Assert.True(edit.TryGetItem("orange", out DefinitionItem? orange));
            Assert.Equal("Orange", orange.Name);
            Assert.Equal(new List<string> { "warm", "red" },
                         _folders.ItemIds(DefinitionLevel.User, "colours"));
            edit.Commit();
            Assert.False(edit.IsLocked(DefinitionLevel.User));
            Assert.Throws<ObjectDisposedException>(() => edit.Commit());
        }
        Assert.Equal(new List<string> { "warm", "orange" },
                     _folders.ItemIds(DefinitionLevel.User, "colours"));
        // The system level's red shows again.
        Assert.Equal("red at System", Store.GetItem("colours", "red").Name);
    }

    [Fact]
    public void DisposeWithoutCommitDiscards()
    {
        using (DefinitionEdit edit = Store.Edit("colours"))
        {
            Assert.True(edit.TryLock(DefinitionLevel.User));
            edit.SetItem("colours", new DefinitionItem("cool"), DefinitionLevel.User);
            edit.RemoveItem("warm", DefinitionLevel.User);
            Assert.True(Store.TryGetItem("colours", "cool", out _));
        }
        Assert.False(Store.TryGetItem("colours", "cool", out _));
        Assert.Equal("red at User", Store.GetItem("colours", "red").Name);
        Assert.Equal(new List<string> { "warm", "red" },
                     _folders.ItemIds(DefinitionLevel.User, "colours"));
        using DefinitionEdit next = Store.Edit("colours");
        Assert.True(next.TryLock(DefinitionLevel.User), "the lock is released");
    }

    [Fact]
    public void ANewDefinitionIsCreatedAndEdited()
    {
        Assert.Throws<KeyNotFoundException>(() => Store.Edit("fruit"));
        Store.CreateDefinition(new DefinitionItem("fruit", "Fruit", "to eat"), DefinitionLevel.Project);
        Assert.Equal(new List<string>(), _folders.ItemIds(DefinitionLevel.Project, "fruit"));
        using (DefinitionEdit edit = Store.Edit("fruit"))
        {
            Assert.True(edit.TryLock(DefinitionLevel.Project));
            edit.SetItem("fruit", new DefinitionItem("apple"), DefinitionLevel.Project);
            edit.Commit();
        }
        Assert.Equal("Fruit", Store.GetTree("fruit")!.Item.Name);
        Assert.Equal(new List<string> { "apple" }, _folders.ItemIds(DefinitionLevel.Project, "fruit"));
    }

    // One case per refusal: the exception, its result and level, and nothing changed.
    public static readonly TheoryData<string, DefinitionEditResult> Refusals = new()
    {
        { "level not locked", DefinitionEditResult.NotLocked },
        { "parent not found", DefinitionEditResult.ParentNotFound },
        { "id below another parent", DefinitionEditResult.BelowOtherParent },
        { "empty item id", DefinitionEditResult.IllegalItemId },
        { "the definition's own id", DefinitionEditResult.IllegalItemId },
        { "system level", DefinitionEditResult.SystemLevel },
        { "item not found", DefinitionEditResult.ItemNotFound },
    };

    [Theory]
    [MemberData(nameof(Refusals))]
    public void ARefusedEditThrowsWithItsResultAndChangesNothing(string kind, DefinitionEditResult result)
    {
        using DefinitionEdit edit = Store.Edit("colours");
        Assert.True(edit.TryLock(DefinitionLevel.User));
        Action call = kind switch
        {
            "level not locked" => () => edit.SetItem("colours", new DefinitionItem("x"),
                                                     DefinitionLevel.Project),
            "parent not found" => () => edit.SetItem("cold", new DefinitionItem("x"),
                                                     DefinitionLevel.User),
            "id below another parent" => () => edit.SetItem("colours", new DefinitionItem("red"),
                                                            DefinitionLevel.User),
            "empty item id" => () => edit.SetItem("colours", new DefinitionItem(""),
                                                  DefinitionLevel.User),
            "the definition's own id" => () => edit.SetItem("warm", new DefinitionItem("colours"),
                                                            DefinitionLevel.User),
            "system level" => () => edit.RemoveItem("red", DefinitionLevel.System),
            _ => () => edit.RemoveItem("teal", DefinitionLevel.User),
        };
        DefinitionException error = Assert.Throws<DefinitionException>(call);
        Assert.Equal(result, error.Result);
        Assert.Equal("colours", error.DefinitionId);
        Assert.NotNull(error.Level);
        Assert.Contains("colours", error.Message);
        Assert.False(Store.TryGetItem("colours", "x", out _));
        Assert.Equal("red at User", Store.GetItem("colours", "red").Name);
        edit.Commit();
        Assert.Equal(new List<string> { "warm", "red" },
                     _folders.ItemIds(DefinitionLevel.User, "colours"));
    }

    [Fact]
    public void ALevelWithoutAFolderIsRefused()
    {
        using var store = new DefinitionStore(new DefinitionStoreOptions
        {
            SystemDirectory = _folders.Options.SystemDirectory,
            ProjectDirectory = _folders.Options.ProjectDirectory,
        });
        using DefinitionEdit edit = store.Edit("colours");
        Assert.False(edit.TryLock(DefinitionLevel.User, out DefinitionLockFailure failure));
        Assert.Equal(DefinitionLockFailure.NoFolder, failure);
        DefinitionException error = Assert.Throws<DefinitionException>(
            () => edit.SetItem("colours", new DefinitionItem("x"), DefinitionLevel.User));
        Assert.Equal(DefinitionEditResult.NoFolder, error.Result);
        DefinitionException creation = Assert.Throws<DefinitionException>(
            () => store.CreateDefinition(new DefinitionItem("fruit"), DefinitionLevel.User));
        Assert.Equal(DefinitionEditResult.NoFolder, creation.Result);
    }

    [Theory]
    [InlineData("a/b")]
    [InlineData("..")]
    [InlineData("")]
    public void AnIllegalDefinitionIdIsRefused(string id)
    {
        DefinitionException error = Assert.Throws<DefinitionException>(() => Store.Edit(id));
        Assert.Equal(DefinitionEditResult.IllegalDefinitionId, error.Result);
        Assert.Null(error.Level);
        DefinitionException creation = Assert.Throws<DefinitionException>(
            () => Store.CreateDefinition(new DefinitionItem(id), DefinitionLevel.User));
        Assert.Equal(DefinitionEditResult.IllegalDefinitionId, creation.Result);
        Assert.Equal(DefinitionEditResult.SystemLevel, Assert.Throws<DefinitionException>(
            () => Store.CreateDefinition(new DefinitionItem("fruit"), DefinitionLevel.System)).Result);
    }

    [Fact(Skip = StoreFolders.NoReadOnlyFolders, SkipType = typeof(StoreFolders),
          SkipWhen = nameof(StoreFolders.OnWindows))]
    public void AFailedCommitLeavesTheEditOpenToRetryOrDispose()
    {
        // Retried once the folder takes files again: saved.
        DefinitionEdit edit = Store.Edit("colours");
        Assert.True(edit.TryLock(DefinitionLevel.User));
        edit.SetItem("warm", new DefinitionItem("orange"), DefinitionLevel.User);
        DefinitionSaveException error = FailedCommit(edit);
        Assert.IsAssignableFrom<IOException>(error);
        Assert.Equal((DefinitionLevel.User, DefinitionSaveOutcome.WriteFailed), (error.Level, error.Outcome));
        Assert.Equal(DefinitionSaveOutcome.WriteFailed, error.Outcomes[DefinitionLevel.User]);
        Assert.Contains("could not be written", error.Message);
        // The system's cause, as .NET gives it elsewhere: an IOException with the errno value.
        IOException cause = Assert.IsType<IOException>(error.InnerException);
        Assert.Equal(StoreFolders.RefusalErrno, cause.HResult);
        Assert.Equal(StoreFolders.RefusalText, cause.Message);
        Assert.Contains(": " + StoreFolders.RefusalText + ";", error.Message);
        Assert.Contains("the edit is still open", error.Message);
        Assert.Equal(new List<string> { "warm", "red" },
                     _folders.ItemIds(DefinitionLevel.User, "colours"));
        // Still open, its lock held and its change in the view.
        Assert.True(edit.IsLocked(DefinitionLevel.User));
        Assert.True(Store.TryGetItem("colours", "orange", out _));
        using (var other = new DefinitionStore(_folders.Options))
        using (DefinitionEdit competitor = other.Edit("colours"))
        {
            Assert.False(competitor.TryLock(DefinitionLevel.User, out DefinitionLockFailure held));
            Assert.Equal(DefinitionLockFailure.Held, held);
        }
        edit.Commit();
        Assert.Equal(new List<string> { "warm", "orange", "red" },
                     _folders.ItemIds(DefinitionLevel.User, "colours"));
        Assert.Throws<ObjectDisposedException>(() => edit.TryLock(DefinitionLevel.User));

        // Disposed instead: given up, the store's view is the documents' again, and the next
        // commit of the level does not write the change behind the caller's back.
        DefinitionEdit dropped = Store.Edit("colours");
        Assert.True(dropped.TryLock(DefinitionLevel.User));
        dropped.SetItem("warm", new DefinitionItem("amber"), DefinitionLevel.User);
        FailedCommit(dropped);
        dropped.Dispose();
        Assert.Throws<KeyNotFoundException>(() => Store.GetItem("colours", "amber"));
        using DefinitionEdit next = Store.Edit("colours");
        Assert.True(next.TryLock(DefinitionLevel.User));
        next.Commit();
        Assert.Equal(new List<string> { "warm", "orange", "red" },
                     _folders.ItemIds(DefinitionLevel.User, "colours"));
    }

    private DefinitionSaveException FailedCommit(DefinitionEdit edit)
    {
        using (StoreFolders.ReadOnly(_folders.Folder(DefinitionLevel.User)))
        {
            return Assert.Throws<DefinitionSaveException>(() => edit.Commit());
        }
    }

    [Fact]
    public void ACommitOfATreeTooDeepToReadThrowsAndLeavesTheDocumentWhole()
    {
        using DefinitionEdit edit = Store.Edit("colours");
        Assert.True(edit.TryLock(DefinitionLevel.User));
        string parent = "colours";
        // Deeper than a reader accepts (1,000 levels).
        for (int depth = 0; depth < 1001; ++depth)
        {
            string id = "deep" + depth;
            edit.SetItem(parent, new DefinitionItem(id), DefinitionLevel.User);
            parent = id;
        }
        DefinitionSaveException error = Assert.Throws<DefinitionSaveException>(() => edit.Commit());
        Assert.Equal((DefinitionLevel.User, DefinitionSaveOutcome.TooLarge), (error.Level, error.Outcome));
        Assert.Equal(new List<string> { "warm", "red" },
                     _folders.ItemIds(DefinitionLevel.User, "colours"));
    }

    [Fact(Skip = StoreFolders.NoReadOnlyFolders, SkipType = typeof(StoreFolders),
          SkipWhen = nameof(StoreFolders.OnWindows))]
    public void ACreationThatCannotSaveThrowsAnIOException()
    {
        DefinitionSaveException error;
        using (StoreFolders.ReadOnly(_folders.Folder(DefinitionLevel.User)))
        {
            error = Assert.Throws<DefinitionSaveException>(
                () => Store.CreateDefinition(new DefinitionItem("fruit"), DefinitionLevel.User));
        }
        Assert.Equal(DefinitionSaveOutcome.WriteFailed, error.Outcome);
        Assert.False(File.Exists(_folders.Document(DefinitionLevel.User, "fruit")));
        Assert.False(Store.Contains("fruit"));
    }

    // A document that another program holds open without delete sharing (a scanner, a backup
    // tool) cannot be replaced on Windows: the commit says so, with Windows' sharing violation as
    // the inner exception, and goes through once the program lets go.
    [Fact(Skip = StoreFolders.NoSharingModes, SkipType = typeof(StoreFolders),
          SkipUnless = nameof(StoreFolders.OnWindows))]
    public void ADocumentHeldOpenOnWindowsIsToldAsSuch()
    {
        using DefinitionEdit edit = Store.Edit("colours");
        Assert.True(edit.TryLock(DefinitionLevel.User));
        edit.SetItem("warm", new DefinitionItem("orange"), DefinitionLevel.User);
        DefinitionSaveException error;
        using (new FileStream(_folders.Document(DefinitionLevel.User, "colours"), FileMode.Open,
                              FileAccess.Read, FileShare.ReadWrite))
        {
            error = Assert.Throws<DefinitionSaveException>(() => edit.Commit());
        }
        Assert.Equal((DefinitionLevel.User, DefinitionSaveOutcome.HeldOpen), (error.Level, error.Outcome));
        var cause = Assert.IsType<System.ComponentModel.Win32Exception>(error.InnerException);
        Assert.Equal(32, cause.NativeErrorCode);
        Assert.Contains("another program has the document open; try again", error.Message);
        edit.Commit();
        Assert.Equal(new List<string> { "warm", "orange", "red" },
                     _folders.ItemIds(DefinitionLevel.User, "colours"));
    }

    // A lock that the folder refuses (its lock file cannot be made) says so, with the system's
    // cause as the inner exception; TryLock answers the reason.
    [Fact(Skip = StoreFolders.NoReadOnlyFolders, SkipType = typeof(StoreFolders),
          SkipWhen = nameof(StoreFolders.OnWindows))]
    public void ALockThatTheFolderRefusesCarriesTheSystemsCause()
    {
        using DefinitionEdit edit = Store.Edit("colours");
        DefinitionLockException error;
        using (StoreFolders.ReadOnly(_folders.Folder(DefinitionLevel.User)))
        {
            Assert.False(edit.TryLock(DefinitionLevel.User, out DefinitionLockFailure failure));
            Assert.Equal(DefinitionLockFailure.Denied, failure);
            error = Assert.Throws<DefinitionLockException>(
                () => edit.LockAsync(DefinitionLevel.User, TimeSpan.Zero).GetAwaiter().GetResult());
        }
        Assert.Equal(DefinitionLockFailure.Denied, error.Failure);
        IOException cause = Assert.IsType<IOException>(error.InnerException);
        Assert.Equal(StoreFolders.RefusalErrno, cause.HResult);
        Assert.Equal("Cannot lock the user level of 'colours': no permission to create or open " +
                         $"its lock file in its folder ({StoreFolders.RefusalText})",
                     error.Message);
        Assert.True(edit.TryLock(DefinitionLevel.User));
    }

    // A definition that cannot be created in a folder that refuses new files says why, with
    // the system's cause as the inner exception.
    [Fact(Skip = StoreFolders.NoReadOnlyFolders, SkipType = typeof(StoreFolders),
          SkipWhen = nameof(StoreFolders.OnWindows))]
    public void ACreationThatTheFolderRefusesCarriesTheSystemsCause()
    {
        DefinitionSaveException error;
        using (StoreFolders.ReadOnly(_folders.Folder(DefinitionLevel.Project)))
        {
            error = Assert.Throws<DefinitionSaveException>(
                () => Store.CreateDefinition(new DefinitionItem("units"), DefinitionLevel.Project));
        }
        Assert.Equal((DefinitionLevel.Project, DefinitionSaveOutcome.WriteFailed),
                     (error.Level, error.Outcome));
        IOException cause = Assert.IsType<IOException>(error.InnerException);
        Assert.Equal(StoreFolders.RefusalErrno, cause.HResult);
        Assert.Equal("Cannot create the definition 'units' at the project level: the document " +
                         $"could not be written: {StoreFolders.RefusalText}",
                     error.Message);
        Store.CreateDefinition(new DefinitionItem("units"), DefinitionLevel.Project);
        Assert.True(Store.Contains("units"));
    }

    [Fact]
    public void ALevelHeldElsewhereIsNotLockedAndTheWaitEnds()
    {
        using DefinitionEdit holder = Store.Edit("colours");
        Assert.True(holder.TryLock(DefinitionLevel.User));
        using var otherStore = new DefinitionStore(_folders.Options);
        using DefinitionEdit waiter = otherStore.Edit("colours");
        Assert.False(waiter.TryLock(DefinitionLevel.User, out DefinitionLockFailure failure));
        Assert.Equal(DefinitionLockFailure.Held, failure);

        DefinitionLockException error = Assert.Throws<DefinitionLockException>(
            () => waiter.LockAsync(DefinitionLevel.User, TimeSpan.Zero).GetAwaiter().GetResult());
        Assert.Equal((DefinitionLockFailure.Held, DefinitionEditResult.NotLocked, DefinitionLevel.User),
                     (error.Failure, error.Result, error.Level));
        using var cancelled = new CancellationTokenSource();
        cancelled.Cancel();
        Assert.ThrowsAny<OperationCanceledException>(
            () => waiter.LockAsync(DefinitionLevel.User, Timeout.InfiniteTimeSpan, cancelled.Token)
                      .GetAwaiter().GetResult());
        Assert.Throws<ArgumentOutOfRangeException>(
            () => waiter.LockAsync(DefinitionLevel.User, TimeSpan.FromSeconds(-2))
                      .GetAwaiter().GetResult());
    }

    [Fact]
    public async Task LockAsyncWaitsUntilTheHolderIsDone()
    {
        DefinitionEdit holder = Store.Edit("colours");
        Assert.True(holder.TryLock(DefinitionLevel.User));
        using var otherStore = new DefinitionStore(_folders.Options);
        using DefinitionEdit waiter = otherStore.Edit("colours");
        Task waiting = waiter.LockAsync(DefinitionLevel.User, Timeout.InfiniteTimeSpan);
        Assert.False(waiting.IsCompleted);
        holder.Dispose();
        await waiting;
        Assert.True(waiter.IsLocked(DefinitionLevel.User));
    }

    [Fact]
    public void TheSystemLevelIsNeverLocked()
    {
        using DefinitionEdit edit = Store.Edit("colours");
        Assert.False(edit.TryLock(DefinitionLevel.System, out DefinitionLockFailure failure));
        Assert.Equal(DefinitionLockFailure.SystemLevel, failure);
        DefinitionLockException error = Assert.Throws<DefinitionLockException>(
            () => edit.LockAsync(DefinitionLevel.System, TimeSpan.FromMinutes(1))
                      .GetAwaiter().GetResult());
        Assert.Equal(DefinitionLockFailure.SystemLevel, error.Failure);
        Assert.Equal("Cannot lock the system level of 'colours': the system level is read-only " +
                     "here: it is installed with the product", error.Message);
    }

    [Fact]
    public void AnEditNeverDisposedIsDiscardedWhenFinalized()
    {
        LockAndDrop(Store);
        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
        GC.WaitForPendingFinalizers();
        Assert.False(Store.TryGetItem("colours", "dropped", out _));
        using DefinitionEdit next = Store.Edit("colours");
        Assert.True(next.TryLock(DefinitionLevel.User));
        Assert.Equal(new List<string> { "warm", "red" },
                     _folders.ItemIds(DefinitionLevel.User, "colours"));
    }

    [System.Runtime.CompilerServices.MethodImpl(
        System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
    private static void LockAndDrop(DefinitionStore store)
    {
        DefinitionEdit edit = store.Edit("colours");
        Assert.True(edit.TryLock(DefinitionLevel.User));
        edit.SetItem("colours", new DefinitionItem("dropped"), DefinitionLevel.User);
    }
}
