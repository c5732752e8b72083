using System;
using System.IO;
using Xunit;

namespace Qel.Definitions.Tests;

// The folders a desktop program of a product takes by the system's conventions.
public sealed class ProductFoldersTest
{
    [Fact]
    public void EachLevelLivesBelowTheProductsName()
    {
        DefinitionStoreOptions options = DefinitionStoreOptions.ForProduct("Contoso Draw", "work");
        if (OperatingSystem.IsWindows())
        {
            Assert.Equal(Path.Combine(Environment.GetFolderPath(
                                          Environment.SpecialFolder.CommonApplicationData),
                                      "Contoso Draw"),
                         options.SystemDirectory);
            Assert.Equal(Path.Combine(Environment.GetFolderPath(
                                          Environment.SpecialFolder.ApplicationData),
                                      "Contoso Draw"),
                         options.UserDirectory);
        }
        else
        {
            Assert.Equal("/usr/share/Contoso Draw", options.SystemDirectory);
            string? config = Environment.GetEnvironmentVariable("XDG_CONFIG_HOME");
            string expected = !string.IsNullOrEmpty(config) && Path.IsPathRooted(config)
                                  ? config
                                  : Path.Combine(Environment.GetFolderPath(
                                                     Environment.SpecialFolder.UserProfile),
                                                 ".config");
            Assert.Equal(Path.Combine(expected, "Contoso Draw"), options.UserDirectory);
        }
        Assert.Equal("work", options.ProjectDirectory);
        Assert.True(options.WatchChanges);
        Assert.Null(DefinitionStoreOptions.ForProduct("Contoso").ProjectDirectory);
    }

    [Theory]
    [InlineData("")]
    [InlineData(".")]
    [InlineData("..")]
    [InlineData("a/b")]
    [InlineData("a\\b")]
    public void ANameOfNoSingleFolderIsRefused(string product)
    {
        Assert.Equal("product", Assert.Throws<ArgumentException>(
            () => DefinitionStoreOptions.ForProduct(product)).ParamName);
    }
}
