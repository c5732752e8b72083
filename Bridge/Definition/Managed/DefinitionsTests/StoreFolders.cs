using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Text;
using System.Threading;
using System.Xml;
using Xunit;

namespace Qel.Definitions.Tests;

// Level folders of one test below the temporary folder, and a store over them; both go when the
// test ends.
public sealed class StoreFolders : IDisposable
{
    private static int s_next;

    public StoreFolders()
    {
        Root = Path.Combine(Path.GetTempPath(),
                            $"qel-definitions-{Environment.ProcessId}-{Interlocked.Increment(ref s_next)}");
        if (Directory.Exists(Root))
        {
            Directory.Delete(Root, true);
        }
        foreach (DefinitionLevel level in Enum.GetValues<DefinitionLevel>())
        {
            Directory.CreateDirectory(Folder(level));
        }
        Options = new DefinitionStoreOptions
        {
            SystemDirectory = Path.Combine(Root, "sys"),
            UserDirectory = Path.Combine(Root, "user"),
            ProjectDirectory = Path.Combine(Root, "project"),
        };
        Store = new DefinitionStore(Options);
    }

    public string Root { get; }
    public DefinitionStoreOptions Options { get; }
    public DefinitionStore Store { get; }

    public string Folder(DefinitionLevel level) => level switch
    {
        DefinitionLevel.System => Path.Combine(Root, "sys", "Resources", "Definitions"),
        DefinitionLevel.User => Path.Combine(Root, "user", "Definitions"),
        _ => Path.Combine(Root, "project", "Definitions"),
    };

    public string Document(DefinitionLevel level, string definitionId) =>
        Path.Combine(Folder(level), definitionId + ".xml");

    // Writes the document of `definitionId` at `level`, as another program would: items given
    // as "id" or "parent/id", each named "<id> at <level>".
    public void Write(DefinitionLevel level, string definitionId, params string[] items)
    {
        var text = new StringBuilder("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        text.Append($"<definition id=\"{definitionId}\" name=\"{definitionId} at {level}\" description=\"\">\n");
        var children = new Dictionary<string, List<string>>();
        foreach (string item in items)
        {
            string[] parts = item.Split('/');
            string parent = parts.Length == 2 ? parts[0] : "";
            if (!children.TryGetValue(parent, out List<string>? list))
            {
                children[parent] = list = new List<string>();
            }
            list.Add(parts[^1]);
        }
        Append(text, children, "", level);
        text.Append("</definition>\n");
        File.WriteAllText(Document(level, definitionId), text.ToString());
    }

    private static void Append(StringBuilder text, Dictionary<string, List<string>> children,
                               string parent, DefinitionLevel level)
    {
        if (!children.TryGetValue(parent, out List<string>? list))
        {
            return;
        }
        foreach (string id in list)
        {
            text.Append($"<item id=\"{id}\" name=\"{id} at {level}\" description=\"about {id}\">\n");
            Append(text, children, id, level);
            text.Append("</item>\n");
        }
    }

    // The ids of the document's items in document order; null when there is none.
    public List<string>? ItemIds(DefinitionLevel level, string definitionId)
    {
        string path = Document(level, definitionId);
        if (!File.Exists(path))
        {
            return null;
        }
        var xml = new XmlDocument();
        xml.Load(path);
        var ids = new List<string>();
        foreach (XmlElement element in xml.GetElementsByTagName("item"))
        {
            ids.Add(element.GetAttribute("id"));
        }
        return ids;
    }

    // Windows has neither of the switches below: there a folder's ACL refuses new files, and
    // Wine does not enforce ACLs. The tests that need such a folder skip themselves there, with
    // this reason, before they set anything up.
    public const string NoReadOnlyFolders =
        "not on Windows: a folder is made to refuse new files with chattr or chmod, and the " +
        "ACL that does it on Windows is not enforced by Wine";

    public static bool OnWindows => OperatingSystem.IsWindows();

    // Elsewhere a program cannot open a file so that nobody may replace it; the test that needs
    // such a program skips itself there, with this reason.
    public const string NoSharingModes =
        "only on Windows: elsewhere an open file never keeps another program from replacing it";

    // The errno value and text with which a folder that ReadOnly made refuses a new file:
    // EPERM for an immutable folder, EACCES for one without write permission.
    public static int RefusalErrno => Environment.UserName == "root" ? 1 : 13;

    public static string RefusalText =>
        Environment.UserName == "root" ? "Operation not permitted" : "Permission denied";

    // Makes `folder` refuse new files until disposed: immutable for root, whom permissions do
    // not stop, read-only for anybody else.
    public static IDisposable ReadOnly(string folder)
    {
        bool root = Environment.UserName == "root";
        Run(root ? "chattr" : "chmod", root ? "+i" : "555", folder);
        return new Restore(() => Run(root ? "chattr" : "chmod", root ? "-i" : "755", folder));
    }

    // Runs qeldef, whose path the test runner gives in QEL_QELDEF, on these folders.
    public void Qeldef(params string[] arguments)
    {
        string? qeldef = Environment.GetEnvironmentVariable("QEL_QELDEF");
        Assert.False(string.IsNullOrEmpty(qeldef), "QEL_QELDEF names no qeldef");
        var all = new List<string>
        {
            "--system", Options.SystemDirectory!, "--user", Options.UserDirectory!,
            "--project", Options.ProjectDirectory!,
        };
        all.AddRange(arguments);
        Run(qeldef!, all.ToArray());
    }

    public void Dispose()
    {
        Store.Dispose();
        Directory.Delete(Root, true);
    }

    private static void Run(string program, params string[] arguments)
    {
        var start = new ProcessStartInfo(program) { UseShellExecute = false };
        foreach (string argument in arguments)
        {
            start.ArgumentList.Add(argument);
        }
        using Process process = Process.Start(start)!;
        process.WaitForExit();
        Assert.True(process.ExitCode == 0, program + " " + string.Join(' ', arguments));
    }

    private sealed class Restore : IDisposable
    {
        private readonly Action _restore;

        public Restore(Action restore) => _restore = restore;

        public void Dispose() => _restore();
    }
}
