using System;
using System.IO;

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

    /// <summary>Whether the store watches its folders from the start, so that a save by any
    /// process is read at the next query (true by default). Without watching, the store answers
    /// what it read until <see cref="DefinitionStore.Refresh"/> or an edit, and a handler of
    /// <see cref="DefinitionStore.DefinitionChanged"/> switches watching on.</summary>
    public bool WatchChanges { get; set; } = true;

    /// <summary>Hears the native library's reports of violated preconditions made during a call
    /// on the store or one of its edits (<see cref="DefinitionReport"/>), on the calling thread
    /// once the call's work is done, so that it may query the store. Null, the default: the
    /// store is quiet, and reports are dropped; every failure still reaches the caller as an
    /// exception. An exception that the handler throws is ignored. The package QelDefinition.Extensions routes them
    /// to an <c>ILogger</c>.</summary>
    public Action<DefinitionReport>? ReportHandler { get; set; }

    /// <summary>The folders where a desktop program named <paramref name="product"/> keeps its
    /// levels, by the conventions of the machine's system. On Windows the system level is
    /// <c>%ProgramData%\&lt;product&gt;</c> (written by the installer, read-only for users)
    /// and the user level <c>%APPDATA%\&lt;product&gt;</c> (roaming with the user's profile);
    /// elsewhere they are <c>/usr/share/&lt;product&gt;</c> and
    /// <c>$XDG_CONFIG_HOME/&lt;product&gt;</c> (or <c>~/.config/&lt;product&gt;</c>). The
    /// project level is the host's choice: a folder the user opened, never the program's own
    /// folder, which standard users cannot write.</summary>
    /// <param name="product">The product's folder name, such as <c>Contoso Draw</c>.</param>
    /// <param name="projectDirectory">The project directory, or null for none.</param>
    /// <returns>New options; a folder the system does not name is left null.</returns>
    /// <exception cref="ArgumentException"><paramref name="product"/> is empty, or names no
    /// single folder (a separator, <c>.</c> or <c>..</c>).</exception>
    /// <exception cref="ArgumentNullException"><paramref name="product"/> is null.</exception>
    public static DefinitionStoreOptions ForProduct(string product,
                                                    string? projectDirectory = null)
    {
        ArgumentNullException.ThrowIfNull(product);
        if (product.Length == 0 || product == "." || product == ".." ||
            product.IndexOfAny(new[] { '/', '\\', '\0' }) >= 0)
        {
            throw new ArgumentException("The product must name one folder.", nameof(product));
        }
        string? system;
        string? user;
        if (OperatingSystem.IsWindows())
        {
            system = Below(Environment.GetFolderPath(Environment.SpecialFolder.CommonApplicationData),
                           product);
            user = Below(Environment.GetFolderPath(Environment.SpecialFolder.ApplicationData),
                         product);
        }
        else
        {
            system = Path.Combine("/usr/share", product);
            string? config = Environment.GetEnvironmentVariable("XDG_CONFIG_HOME");
            if (string.IsNullOrEmpty(config) || !Path.IsPathRooted(config))
            {
                string home = Environment.GetFolderPath(Environment.SpecialFolder.UserProfile);
                config = home.Length == 0 ? null : Path.Combine(home, ".config");
            }
            user = Below(config, product);
        }
        return new DefinitionStoreOptions
        {
            SystemDirectory = system,
            UserDirectory = user,
            ProjectDirectory = projectDirectory,
        };
    }

    private static string? Below(string? folder, string product)
    {
        return string.IsNullOrEmpty(folder) ? null : Path.Combine(folder, product);
    }
}
