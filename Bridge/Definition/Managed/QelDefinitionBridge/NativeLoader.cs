#if NETFRAMEWORK
using System;
using System.IO;
using System.Runtime.InteropServices;

namespace qel.bridge.definition
{
    // A .NET Framework program built for any CPU carries the native library twice, in x64\ and
    // x86\ beside its assemblies (the package's build targets put them there), since its process
    // may be of either bitness (Prefer32Bit, a 32-bit Windows, a 32-bit host). This loads the
    // one of the running process's bitness by its path before the first call, after which
    // DllImport finds it loaded under its name. Where the library lies beside the assemblies
    // (a build for x86 or x64) or nowhere known, it does nothing, and DllImport searches as
    // usual. Compiled into each assembly that calls the library.
    internal static class NativeLoader
    {
        private const string sFile = "QelDefinitionNative.dll";

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        private static extern IntPtr LoadLibraryW(string sPath);

        internal static void Load()
        {
            if (Environment.OSVersion.Platform != PlatformID.Win32NT)
            {
                return;
            }
            string sAssemblyFolder = Path.GetDirectoryName(typeof(NativeLoader).Assembly.Location) ?? "";
            foreach (string sFolder in new[] { sAssemblyFolder, AppDomain.CurrentDomain.BaseDirectory })
            {
                if (sFolder.Length == 0 || File.Exists(Path.Combine(sFolder, sFile)))
                {
                    return;
                }
                string sArchitecture = RuntimeInformation.ProcessArchitecture.ToString().ToLowerInvariant();
                string sPath = Path.Combine(Path.Combine(sFolder, sArchitecture), sFile);
                if (File.Exists(sPath))
                {
                    if (LoadLibraryW(sPath) == IntPtr.Zero)
                    {
                        throw new DllNotFoundException(
                            $"Cannot load {sPath}: Windows error {Marshal.GetLastWin32Error()}");
                    }
                    return;
                }
                if (File.Exists(Path.Combine(Path.Combine(sFolder, "x64"), sFile)))
                {
                    throw new DllNotFoundException(
                        $"{sFile} has no build for {sArchitecture} processes: only x64\\ and x86\\ "
                        + $"lie in {sFolder}. Run the program as an x64 process (which Windows "
                        + "on Arm runs too) or as an x86 one.");
                }
            }
        }
    }
}
#endif
