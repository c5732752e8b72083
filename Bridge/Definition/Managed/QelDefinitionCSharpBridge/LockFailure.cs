namespace qel.bridge.definition
{
    /// <summary>Why <see cref="WriteAccess.boLock"/> did not obtain a lock.</summary>
    public enum LockFailure : int
    {
        /// <summary>The lock was obtained, or not asked for.</summary>
        iNone = 0,
        /// <summary>Another writer, in this process or another one, holds it: trying again
        /// later may succeed.</summary>
        iHeld = 1,
        /// <summary>The level's document does not exist and could not be made, or is not a
        /// regular file.</summary>
        iNoDocument = 2,
        /// <summary>The lock file is a symbolic link, a directory or another kind of
        /// non-regular file.</summary>
        iNotRegular = 3,
        /// <summary>The lock file cannot be created or opened: permissions, a missing
        /// folder, ...</summary>
        iUnopenable = 4,
        /// <summary>The level has no folder, so there is nothing to lock.</summary>
        iNoFolder = 5,
        /// <summary>The folder's file system keeps locks within this machine (a FUSE mount such
        /// as sshfs, NFS or SMB mounted with local locks), so writers on other machines could
        /// overwrite each other's edits: nothing is written there, and trying again does not
        /// help.</summary>
        iLocalOnly = 6
    }
}
