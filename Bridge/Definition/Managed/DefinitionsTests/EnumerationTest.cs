using System;
using Xunit;

namespace Qel.Definitions.Tests;

// The two managed layers name the native library's values each in its own style: the same
// values, one name for one value.
public sealed class EnumerationTest
{
    [Theory]
    [InlineData(typeof(DefinitionEditResult), typeof(qel.bridge.definition.EditResult))]
    [InlineData(typeof(DefinitionSaveOutcome), typeof(qel.bridge.definition.SaveOutcome))]
    [InlineData(typeof(DefinitionLockFailure), typeof(qel.bridge.definition.LockFailure))]
    [InlineData(typeof(DefinitionLevel), typeof(qel.bridge.definition.Level))]
    public void BothLayersHaveTheSameValues(Type idiomatic, Type facade)
    {
        // Reasons of a lock that the facade does not name: this API's own (SystemLevel), and
        // those that the native library gave after the facade's names were fixed.
        string[] beyond = idiomatic == typeof(DefinitionLockFailure)
                              ? new[] { "SystemLevel", "Unreadable", "ReadOnly", "Denied" }
                              : Array.Empty<string>();
        int own = beyond.Length;
        foreach (object value in Enum.GetValues(idiomatic))
        {
            string name = Enum.GetName(idiomatic, value)!;
            if (Array.IndexOf(beyond, name) >= 0)
            {
                continue;
            }
            string facadeName = idiomatic == typeof(DefinitionLevel) && name == "System"
                                    ? "iSys"
                                    : "i" + name;
            Assert.True(Enum.IsDefined(facade, facadeName), facade.Name + "." + facadeName);
            Assert.Equal(Convert.ToInt32(value), Convert.ToInt32(Enum.Parse(facade, facadeName)));
        }
        // The facade has besides its value for a level a release did not write.
        int extra = facade == typeof(qel.bridge.definition.SaveOutcome) ? 1 : 0;
        Assert.Equal(Enum.GetValues(idiomatic).Length + extra - own, Enum.GetValues(facade).Length);
    }

    [Fact]
    public void NoPublicTypeNameIsSharedWithTheFacade()
    {
        var facade = new System.Collections.Generic.HashSet<string>();
        foreach (Type type in typeof(qel.bridge.definition.Admin).Assembly.GetExportedTypes())
        {
            facade.Add(type.Name);
        }
        // The item assembly travels with the facade.
        foreach (Type type in System.Reflection.Assembly.Load("QelDefinitionBridge").GetExportedTypes())
        {
            facade.Add(type.Name);
        }
        foreach (Type type in typeof(DefinitionStore).Assembly.GetExportedTypes())
        {
            Assert.DoesNotContain(type.Name, facade);
        }
        foreach (Type type in typeof(DefinitionConfigurationProvider).Assembly.GetExportedTypes())
        {
            Assert.DoesNotContain(type.Name, facade);
        }
    }

    [Fact]
    public void TheNativeLibraryKnowsEveryEditResultAndNoMore()
    {
        foreach (DefinitionEditResult result in Enum.GetValues<DefinitionEditResult>())
        {
            Assert.NotEmpty(NativeMethods.EditText(result));
        }
        Assert.Throws<ArgumentException>(() => NativeMethods.EditText((DefinitionEditResult)10));
        foreach (DefinitionSaveOutcome outcome in Enum.GetValues<DefinitionSaveOutcome>())
        {
            Assert.NotEmpty(NativeMethods.SaveText(outcome));
        }
        Assert.Throws<ArgumentException>(() => NativeMethods.SaveText((DefinitionSaveOutcome)5));
    }
}
