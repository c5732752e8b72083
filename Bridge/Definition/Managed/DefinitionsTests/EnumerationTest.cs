using System;
using Xunit;

namespace Qel.Definitions.Tests;

// The two managed layers name the native library's values each in its own style: the same
// values, one name for one value.
public sealed class EnumerationTest
{
    [Theory]
    [InlineData(typeof(EditResult), typeof(qel.bridge.definition.EditResult))]
    [InlineData(typeof(SaveOutcome), typeof(qel.bridge.definition.SaveOutcome))]
    [InlineData(typeof(LockFailure), typeof(qel.bridge.definition.LockFailure))]
    [InlineData(typeof(DefinitionLevel), typeof(qel.bridge.definition.Level))]
    public void BothLayersHaveTheSameValues(Type idiomatic, Type facade)
    {
        foreach (object value in Enum.GetValues(idiomatic))
        {
            string name = Enum.GetName(idiomatic, value)!;
            string facadeName = idiomatic == typeof(DefinitionLevel) && name == "System"
                                    ? "iSys"
                                    : "i" + name;
            Assert.True(Enum.IsDefined(facade, facadeName), facade.Name + "." + facadeName);
            Assert.Equal(Convert.ToInt32(value), Convert.ToInt32(Enum.Parse(facade, facadeName)));
        }
        // The facade has besides its value for a level a release did not write.
        int extra = facade == typeof(qel.bridge.definition.SaveOutcome) ? 1 : 0;
        Assert.Equal(Enum.GetValues(idiomatic).Length + extra, Enum.GetValues(facade).Length);
    }

    [Fact]
    public void TheNativeLibraryKnowsEveryEditResultAndNoMore()
    {
        foreach (EditResult result in Enum.GetValues<EditResult>())
        {
            Assert.NotEmpty(NativeMethods.EditText(result));
        }
        Assert.Throws<ArgumentException>(() => NativeMethods.EditText((EditResult)10));
        foreach (SaveOutcome outcome in Enum.GetValues<SaveOutcome>())
        {
            Assert.NotEmpty(NativeMethods.SaveText(outcome));
        }
        Assert.Throws<ArgumentException>(() => NativeMethods.SaveText((SaveOutcome)4));
    }
}
