namespace Qel.Definitions;

/// <summary>The levels a definition is stored at. A higher level overrides a lower one item by
/// item in the merged view.</summary>
public enum DefinitionLevel
{
    /// <summary>The shipped level; read only.</summary>
    System = 0,
    /// <summary>The user's level.</summary>
    User = 1,
    /// <summary>The project's level, the highest.</summary>
    Project = 2,
}

/// <summary>Why an edit was refused; carried by <see cref="DefinitionException.Result"/>. The
/// values are those of the native library, shared with the facade's
/// <c>qel.bridge.definition.EditResult</c>.</summary>
public enum DefinitionEditResult
{
    /// <summary>The edit was made.</summary>
    Done = 0,
    /// <summary>The level is not locked by this edit.</summary>
    NotLocked = 1,
    /// <summary>The level has no item of the parent's id.</summary>
    ParentNotFound = 2,
    /// <summary>The level holds the item's id below another parent: give that parent to change
    /// it, or remove it first to move it.</summary>
    BelowOtherParent = 3,
    /// <summary>The definition id cannot name a document (empty, <c>.</c>, <c>..</c>, a slash, a
    /// backslash, a zero character, or longer than 244 bytes).</summary>
    IllegalDefinitionId = 4,
    /// <summary>The item id is empty or the definition's own id.</summary>
    IllegalItemId = 5,
    /// <summary>The system level is shipped and not edited.</summary>
    SystemLevel = 6,
    /// <summary>The level has no folder.</summary>
    NoFolder = 7,
    /// <summary>The document could not be written; the previous one stays whole.</summary>
    WriteFailed = 8,
    /// <summary>The level holds no item of that id.</summary>
    ItemNotFound = 9,
}

/// <summary>What a commit did with one level; carried by
/// <see cref="DefinitionSaveException"/>.</summary>
public enum DefinitionSaveOutcome
{
    /// <summary>The level's document holds the level's items.</summary>
    Saved = 0,
    /// <summary>The level had no tree to write; its document is as it was.</summary>
    NothingToSave = 1,
    /// <summary>The document would be deeper or larger than a reader accepts; it keeps its
    /// previous content.</summary>
    TooLarge = 2,
    /// <summary>The document could not be written (full disk, read-only folder, ...); it keeps
    /// its previous content whole. The exception's inner exception carries the operating
    /// system's cause.</summary>
    WriteFailed = 3,
    /// <summary>Another program has the document open so that it cannot be replaced (on
    /// Windows, open without delete sharing: a scanner, a backup or sync tool, an editor); it
    /// keeps its previous content whole. Trying again later may succeed.</summary>
    HeldOpen = 4,
}

/// <summary>Why a level could not be locked; carried by
/// <see cref="DefinitionLockException.Failure"/>.</summary>
public enum DefinitionLockFailure
{
    /// <summary>The lock was obtained.</summary>
    None = 0,
    /// <summary>Another writer, in this process or another, holds it: trying again later may
    /// succeed.</summary>
    Held = 1,
    /// <summary>The level's document does not exist and could not be made.</summary>
    NoDocument = 2,
    /// <summary>The lock file is a symbolic link, a directory or another non-regular
    /// file.</summary>
    NotRegular = 3,
    /// <summary>The lock file cannot be created or opened (permissions, a missing
    /// folder).</summary>
    Unopenable = 4,
    /// <summary>The level has no folder.</summary>
    NoFolder = 5,
    /// <summary>The folder's file system keeps locks within this machine, so writers elsewhere
    /// could overwrite each other: nothing is written there, and trying again does not
    /// help.</summary>
    LocalOnly = 6,
    /// <summary>The system level is read-only here: it is installed with the product and not
    /// edited through a store. This value and the next are this API's own, beyond the native
    /// library's.</summary>
    SystemLevel = 7,
    /// <summary>The level's document exists but cannot be read (see
    /// <see cref="DefinitionStore.GetLevels"/>): repair or remove it first. Never answered by
    /// <see cref="DefinitionEdit.TryLock(DefinitionLevel, out DefinitionLockFailure)"/>, which
    /// throws instead.</summary>
    Unreadable = 8,
    /// <summary>The level's folder is on a read-only file system: neither the lock file nor a
    /// missing document can be created there.</summary>
    ReadOnly = 9,
    /// <summary>This user may not create or open the lock file (or create the missing
    /// document) in the level's folder.</summary>
    Denied = 10,
}
