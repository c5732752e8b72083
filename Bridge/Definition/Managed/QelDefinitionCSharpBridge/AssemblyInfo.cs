using System.Runtime.CompilerServices;

[assembly: InternalsVisibleTo("QelDefinitionBridgeTests")]
