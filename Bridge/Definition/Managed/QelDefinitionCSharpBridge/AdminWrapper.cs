using System;
using Microsoft.Win32.SafeHandles;
using Qel.Interop;

namespace qel.bridge.definition
{
    /// <summary>
    /// The host's reference to the process-wide administrator, which <see cref="Admin"/> works
    /// over. Releasing it does not end the administrator for write accesses still open: each of
    /// them keeps the administrator alive until it is released itself.
    /// </summary>
    public sealed class AdminWrapper : IDisposable
    {
        private readonly AdminHandle m_handle;

        private AdminWrapper(AdminHandle handle)
        {
            m_handle = handle;
        }

        /// <summary>A new reference to the process-wide administrator, which the first call
        /// creates with the level folders of the process.</summary>
        /// <returns>A reference of the caller's own, to be disposed.</returns>
        public static AdminWrapper instanceGet()
        {
            AdminHandle handle;
            Native.vCheck(Native.qelAdminInstanceGet(out handle));
            return new AdminWrapper(handle);
        }

        /// <summary>Fixes the folders of the process-wide administrator before the first
        /// <see cref="instanceGet"/> creates it, in place of the environment variables: the
        /// system directory (holding <c>Resources/Definitions</c>), the user directory and the
        /// project directory (each holding <c>Definitions</c>); an empty one gives its level no
        /// folder. On Windows a desktop program gives, for example,
        /// <c>%ProgramData%\&lt;Product&gt;</c>, <c>%APPDATA%\&lt;Product&gt;</c> and a folder the
        /// user chose.</summary>
        /// <param name="sSystem">The system directory.</param>
        /// <param name="sUser">The user directory.</param>
        /// <param name="sProject">The project directory.</param>
        /// <exception cref="ArgumentNullException">A directory is null.</exception>
        /// <exception cref="ArgumentException">The administrator exists already; nothing was
        /// changed.</exception>
        public static void vLevelFoldersSet(string sSystem, string sUser, string sProject)
        {
            if (sSystem == null || sUser == null || sProject == null)
            {
                throw new ArgumentNullException(sSystem == null ? nameof(sSystem)
                                                : sUser == null ? nameof(sUser)
                                                                : nameof(sProject));
            }
            Native.vLevelFoldersSet(sSystem, sUser, sProject);
        }

        /// <summary>Releases the reference. Later calls through it raise
        /// <see cref="ObjectDisposedException"/>.</summary>
        public void Dispose()
        {
            m_handle.Dispose();
        }

        internal AdminHandle handleGet()
        {
            return m_handle;
        }
    }

    // Owns one native reference to the administrator. Passed to native calls as a safe
    // handle, it stays valid for the length of each call, and a released one raises
    // ObjectDisposedException instead of reaching the native side.
    internal sealed class AdminHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        private AdminHandle() : base(true) {}

        protected override bool ReleaseHandle()
        {
            NativeEntryPoints.qelAdminFree(handle);
            return true;
        }
    }
}
