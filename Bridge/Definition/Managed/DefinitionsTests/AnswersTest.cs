using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using System.Threading;
using System.Threading.Tasks;
using Xunit;

namespace Qel.Definitions.Tests;

// Answers that must be right without a word from the caller: moved items, edits given up,
// unreadable documents, saves by others, and the mistakes a caller can make.
public sealed class AnswersTest : IDisposable
{
    // How long a save by another process may take to be seen at most; it is seen in
    // milliseconds.
    private static readonly TimeSpan Seen = TimeSpan.FromSeconds(60);

    private readonly StoreFolders _folders = new();
    private DefinitionStore Store => _folders.Store;

    public AnswersTest()
    {
        _folders.Write(DefinitionLevel.System, "colours", "warm", "warm/orange", "brand");
        _folders.Write(DefinitionLevel.User, "colours", "warm", "warm/orange");
    }

    public void Dispose() => _folders.Dispose();

    [Fact]
    public void TheMergedTreeMarksThePlaceAHigherLevelMovedAnItemFrom()
    {
        _folders.Write(DefinitionLevel.Project, "colours", "brand", "brand/orange");
        DefinitionNode tree = Store.GetTree("colours")!;
        DefinitionNode moved = tree.Children.Single(n => n.Item.Id == "brand").Children.Single();
        DefinitionNode left = tree.Children.Single(n => n.Item.Id == "warm").Children.Single();
        Assert.Equal(("orange", DefinitionLevel.Project, null),
                     (moved.Item.Id, moved.Level, moved.OverriddenBy));
        Assert.Equal(("orange", DefinitionLevel.User, DefinitionLevel.Project),
                     (left.Item.Id, left.Level, left.OverriddenBy));
        Assert.Equal(moved.Item, Store.GetItem("colours", "orange"));
        Assert.Null(tree.Children.Single(n => n.Item.Id == "warm").OverriddenBy);
        Assert.Null(Store.GetLevelTree("colours", DefinitionLevel.User)!.Children[0].Children[0]
                        .OverriddenBy);
    }

    [Theory]
    [InlineData("dispose")]
    [InlineData("revert")]
    public void AnEditGivenUpLeavesNoDocumentThatItsLockMade(string how)
    {
        string document = _folders.Document(DefinitionLevel.Project, "colours");
        DefinitionEdit edit = Store.Edit("colours");
        Assert.True(edit.TryLock(DefinitionLevel.Project));
        Assert.True(File.Exists(document));
        edit.SetItem("colours", new DefinitionItem("teal"), DefinitionLevel.Project);
        if (how == "revert")
        {
            edit.Revert();
            Assert.False(edit.IsLocked(DefinitionLevel.Project));
        }
        else
        {
            edit.Dispose();
        }
        Assert.False(File.Exists(document));
        Assert.Equal(new[] { DefinitionLevel.System, DefinitionLevel.User },
                     Store.GetDefinitions().Single().Levels);
        Assert.False(Store.TryGetItem("colours", "teal", out _));
        Assert.Null(Store.GetLevelTree("colours", DefinitionLevel.Project));
        edit.Dispose();

        // A document that was there stays, and so does one that a commit saved.
        using (DefinitionEdit user = Store.Edit("colours"))
        {
            Assert.True(user.TryLock(DefinitionLevel.User));
        }
        Assert.True(File.Exists(_folders.Document(DefinitionLevel.User, "colours")));
        using (DefinitionEdit committed = Store.Edit("colours"))
        {
            Assert.True(committed.TryLock(DefinitionLevel.Project));
            committed.Commit();
        }
        Assert.True(File.Exists(document));
    }

    // What Windows PowerShell 5.1's ">" writes (UTF-16 little-endian with a byte order mark),
    // and the other byte order: refused as a whole, with what to do about it.
    [Theory]
    [InlineData(false)]
    [InlineData(true)]
    public void AUtf16LevelSaysToSaveItAsUtf8(bool bigEndian)
    {
        string document = _folders.Document(DefinitionLevel.User, "colours");
        File.WriteAllText(document, "<?xml version=\"1.0\"?>\n<definition id=\"colours\"/>\n",
                          bigEndian ? Encoding.BigEndianUnicode : Encoding.Unicode);
        DefinitionLevelState user = Store.GetLevels("colours")[1];
        Assert.True(user.IsUnreadable);
        Assert.Equal(("UTF-16 document: save it as UTF-8", 0, 0),
                     (user.FaultReason, user.FaultLine, user.FaultColumn));
    }

    [Fact]
    public void AnUnreadableLevelIsToldAndCannotBeLocked()
    {
        string document = _folders.Document(DefinitionLevel.User, "colours");
        File.WriteAllText(document, "<?xml version=\"1.0\"?>\n<definition id=\"colours\" name=\"x\">");
        IReadOnlyList<DefinitionLevelState> levels = Store.GetLevels("colours");
        Assert.Equal(new[] { DefinitionLevel.System, DefinitionLevel.User, DefinitionLevel.Project },
                     levels.Select(level => level.Level));
        DefinitionLevelState user = levels[1];
        Assert.Equal((document, true, true), (user.DocumentPath, user.Exists, user.IsUnreadable));
        Assert.Equal(2, user.FaultLine);
        Assert.True(user.FaultColumn > 0);
        Assert.NotEmpty(user.FaultReason);
        Assert.False(levels[0].IsUnreadable);
        Assert.True(levels[0].Exists);
        Assert.Equal((false, false), (levels[2].Exists, levels[2].IsUnreadable));
        Assert.Equal(_folders.Document(DefinitionLevel.Project, "colours"), levels[2].DocumentPath);
        Assert.DoesNotContain(levels, level => level.IsHeldUp);

        using DefinitionEdit edit = Store.Edit("colours");
        DefinitionLockException error =
            Assert.Throws<DefinitionLockException>(() => edit.TryLock(DefinitionLevel.User));
        Assert.Equal(DefinitionLockFailure.Unreadable, error.Failure);
        Assert.Contains($"{document}:2:", error.Message);
        Assert.Contains("cannot be read", error.Message);
        Assert.False(edit.IsLocked(DefinitionLevel.User));
        Assert.Throws<DefinitionLockException>(
            () => edit.LockAsync(DefinitionLevel.User, TimeSpan.Zero).GetAwaiter().GetResult());
        Assert.Equal(DefinitionEditResult.NotLocked, Assert.Throws<DefinitionException>(
            () => edit.SetItem("colours", new DefinitionItem("x"), DefinitionLevel.User)).Result);
        Assert.Equal("<?xml version=\"1.0\"?>\n<definition id=\"colours\" name=\"x\">",
                     File.ReadAllText(document));
    }

    [Fact]
    public void AStoreWithoutAHandlerSeesASaveByAnotherProcess()
    {
        Assert.Equal("orange at User", Store.GetItem("colours", "orange").Name);
        _folders.Qeldef("set", "colours", "orange", "--name", "Amber", "--level", "user");
        Assert.True(SpinWait.SpinUntil(() => Store.GetItem("colours", "orange").Name == "Amber",
                                       Seen),
                    "the save was not seen");
    }

    [Fact]
    public void AStoreThatDoesNotWatchIsRefreshedOnRequest()
    {
        using var store = new DefinitionStore(new DefinitionStoreOptions
        {
            SystemDirectory = _folders.Options.SystemDirectory,
            UserDirectory = _folders.Options.UserDirectory,
            ProjectDirectory = _folders.Options.ProjectDirectory,
            WatchChanges = false,
        });
        Assert.Equal("orange at User", store.GetItem("colours", "orange").Name);
        _folders.Qeldef("set", "colours", "orange", "--name", "Amber", "--level", "user");
        // A store that watches sees the save; once it has, the other would have too.
        Assert.True(SpinWait.SpinUntil(() => Store.GetItem("colours", "orange").Name == "Amber",
                                       Seen));
        Assert.Equal("orange at User", store.GetItem("colours", "orange").Name);
        store.Refresh("colours");
        Assert.Equal("Amber", store.GetItem("colours", "orange").Name);
    }

    [Fact]
    public void ANullHandlerStartsNothing()
    {
        using var store = new DefinitionStore(_folders.Options);
        for (int i = 0; i < 5; ++i)
        {
            store.DefinitionChanged += null;
            store.DefinitionChanged -= null;
        }
        Assert.False(store.Delivering);
        EventHandler<DefinitionStoreChangedEventArgs> handler = (sender, change) => { };
        store.DefinitionChanged += handler;
        Assert.True(store.Delivering);
        store.DefinitionChanged -= handler;
        Assert.False(store.Delivering);
    }

    [Fact]
    public void MistakesGiveTheExceptionsOfDotNet()
    {
        Assert.Throws<ArgumentOutOfRangeException>(
            () => Store.CreateDefinition(new DefinitionItem("fruit"), (DefinitionLevel)9));
        Assert.False(File.Exists(_folders.Document(DefinitionLevel.Project, "fruit")));
        Assert.Empty(Directory.GetFiles(_folders.Folder(DefinitionLevel.Project)));

        var store = new DefinitionStore(_folders.Options);
        store.Dispose();
        ObjectDisposedException disposed =
            Assert.Throws<ObjectDisposedException>(() => store.GetItem("colours", "orange"));
        Assert.Equal(typeof(DefinitionStore).FullName, disposed.ObjectName);
        Assert.Equal(typeof(DefinitionStore).FullName,
                     Assert.Throws<ObjectDisposedException>(() => store.GetLevels("colours"))
                         .ObjectName);
        Assert.Equal(typeof(DefinitionStore).FullName,
                     Assert.Throws<ObjectDisposedException>(() => store.Edit("colours"))
                         .ObjectName);
    }

    [Fact]
    public void AParentAtAnotherLevelIsNamedWithItsLevel()
    {
        using DefinitionEdit edit = Store.Edit("colours");
        Assert.True(edit.TryLock(DefinitionLevel.User));
        DefinitionException error = Assert.Throws<DefinitionException>(
            () => edit.SetItem("brand", new DefinitionItem("teal"), DefinitionLevel.User));
        Assert.Equal(DefinitionEditResult.ParentNotFound, error.Result);
        Assert.Equal("Cannot set the item 'teal' below 'brand' in 'colours' at the user level: " +
                     "the parent is in the merged view from the system level, and the user " +
                     "level does not hold it; set it at the user level first, or choose a " +
                     "parent this level holds", error.Message);
        DefinitionException nowhere = Assert.Throws<DefinitionException>(
            () => edit.SetItem("cold", new DefinitionItem("teal"), DefinitionLevel.User));
        Assert.EndsWith("at the user level: no level holds an item of the parent's id",
                        nowhere.Message);
    }

    [Fact]
    public async Task CommitAsyncSaves()
    {
        using DefinitionEdit edit = Store.Edit("colours");
        Assert.True(edit.TryLock(DefinitionLevel.User));
        edit.SetItem("warm", new DefinitionItem("amber"), DefinitionLevel.User);
        await edit.CommitAsync();
        Assert.Equal(new List<string> { "warm", "amber", "orange" },
                     _folders.ItemIds(DefinitionLevel.User, "colours"));
        await Assert.ThrowsAsync<ObjectDisposedException>(() => edit.CommitAsync());
    }
}
