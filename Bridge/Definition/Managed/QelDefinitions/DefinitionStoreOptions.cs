namespace Qel.Definitions;

/// <summary>The folders of a <see cref="DefinitionStore"/>. Each is a directory that holds its
/// level's documents in a subfolder: <c>Resources/Definitions</c> for the system level,
/// <c>Definitions</c> for the user and project levels (a definition <c>abc</c> is the file
/// <c>abc.xml</c> there). A level whose directory is null or empty has no folder: it holds nothing
/// and cannot be edited. Relative directories are taken from the current directory when the
/// store is made.</summary>
public sealed class DefinitionStoreOptions
{
    /// <summary>The system directory, holding <c>Resources/Definitions</c>.</summary>
    public string? SystemDirectory { get; set; }

    /// <summary>The user directory, holding <c>Definitions</c>.</summary>
    public string? UserDirectory { get; set; }

    /// <summary>The project directory, holding <c>Definitions</c>.</summary>
    public string? ProjectDirectory { get; set; }
}
