using System;
using System.Collections.Generic;
using System.Linq;
using Xunit;

namespace Qel.Definitions.Tests;

public sealed class StoreTest : IDisposable
{
    private readonly StoreFolders _folders = new();
    private DefinitionStore Store => _folders.Store;

    public StoreTest()
    {
        _folders.Write(DefinitionLevel.System, "colours", "warm", "warm/red", "cool");
        _folders.Write(DefinitionLevel.User, "colours", "warm", "warm/red", "warm/orange");
        _folders.Write(DefinitionLevel.Project, "units", "metre");
    }

    public void Dispose() => _folders.Dispose();

    [Fact]
    public void GetDefinitionsListsWhatTheFoldersHold()
    {
        IReadOnlyList<DefinitionInfo> definitions = Store.GetDefinitions();
        Assert.Equal(new[] { "colours", "units" }, definitions.Select(d => d.Id));
        Assert.Equal(new[] { DefinitionLevel.System, DefinitionLevel.User }, definitions[0].Levels);
        Assert.Equal(new[] { DefinitionLevel.Project }, definitions[1].Levels);
    }

    [Fact]
    public void ItemsComeFromTheHighestLevel()
    {
        Assert.Equal(new DefinitionItem("red", "red at User", "about red"),
                     Store.GetItem("colours", "red"));
        Assert.Equal("cool at System", Store.GetItem("colours", "cool").Name);
        Assert.True(Store.TryGetItem("colours", "orange", out DefinitionItem? orange));
        Assert.Equal("orange at User", orange.Name);
        Assert.False(Store.TryGetItem("colours", "teal", out DefinitionItem? none));
        Assert.Null(none);
        Assert.False(Store.TryGetItem("nothing", "red", out _));
        Assert.Throws<KeyNotFoundException>(() => Store.GetItem("colours", "teal"));
        Assert.Equal(new[] { "cool", "red", "cool" },
                     Store.GetItems("colours", new[] { "cool", "teal", "red", "cool" })
                         .Select(item => item.Id));
        Assert.Empty(Store.GetItems("nothing", new[] { "red" }));
        Assert.True(Store.Contains("units"));
        Assert.False(Store.Contains("nothing"));
    }

    [Fact]
    public void TheMergedTreeTellsEachItemsLevel()
    {
        DefinitionNode tree = Store.GetTree("colours")!;
        Assert.Equal(("colours at User", DefinitionLevel.User), (tree.Item.Name, tree.Level));
        Assert.Equal(new[] { "cool@System", "warm@User" },
                     tree.Children.Select(node => node.Item.Id + "@" + node.Level));
        DefinitionNode warm = tree.Children[1];
        Assert.Equal(new[] { "orange@User", "red@User" },
                     warm.Children.Select(node => node.Item.Id + "@" + node.Level));
        Assert.Null(Store.GetTree("nothing"));
    }

    [Fact]
    public void ALevelTreeIsThatLevelsOwn()
    {
        DefinitionNode system = Store.GetLevelTree("colours", DefinitionLevel.System)!;
        Assert.Equal(new[] { "cool", "warm" }, system.Children.Select(node => node.Item.Id));
        Assert.Equal(new[] { "red" }, system.Children[1].Children.Select(node => node.Item.Id));
        Assert.All(system.Children, node => Assert.Equal(DefinitionLevel.System, node.Level));
        Assert.Null(Store.GetLevelTree("colours", DefinitionLevel.Project));
    }

    public static readonly TheoryData<string, Action<DefinitionStore>> NullArguments = new()
    {
        { "definitionId", store => store.GetItem(null!, "a") },
        { "itemId", store => store.GetItem("colours", null!) },
        { "itemId", store => store.TryGetItem("colours", null!, out _) },
        { "itemIds", store => store.GetItems("colours", null!) },
        { "itemIds", store => store.GetItems("colours", new[] { "a", null! }) },
        { "definitionId", store => store.Contains(null!) },
        { "definitionId", store => store.GetTree(null!) },
        { "definitionId", store => store.GetLevelTree(null!, DefinitionLevel.User) },
        { "definition", store => store.CreateDefinition(null!, DefinitionLevel.User) },
        { "definitionId", store => store.Edit(null!) },
        { "options", _ => new DefinitionStore(null!) },
        { "id", _ => new DefinitionItem(null!) },
        { "name", _ => new DefinitionItem("a", null!) },
        { "description", _ => new DefinitionItem("a", "b", null!) },
    };

    [Theory]
    [MemberData(nameof(NullArguments))]
    public void NullArgumentsAreNamed(string parameter, Action<DefinitionStore> call)
    {
        ArgumentNullException error = Assert.Throws<ArgumentNullException>(() => call(Store));
        Assert.Equal(parameter, error.ParamName);
    }

    [Fact]
    public void StoresHaveFoldersOfTheirOwn()
    {
        using var other = new StoreFolders();
        other.Write(DefinitionLevel.User, "colours", "teal");
        Assert.True(other.Store.TryGetItem("colours", "teal", out _));
        Assert.False(Store.TryGetItem("colours", "teal", out _));
        using var empty = new DefinitionStore(new DefinitionStoreOptions());
        Assert.Empty(empty.GetDefinitions());
        Assert.False(empty.Contains("colours"));
    }

    [Fact]
    public void ADisposedStoreRefusesCalls()
    {
        var store = new DefinitionStore(_folders.Options);
        store.Dispose();
        store.Dispose();
        Assert.Throws<ObjectDisposedException>(() => store.Contains("colours"));
    }
}
