namespace qel.bridge.definition
{
    /// <summary>What an edit that answers did (<see cref="WriteAccess.itemSet"/>,
    /// <see cref="WriteAccess.itemRemove"/>, <see cref="WriteAccess.createDefinition"/>,
    /// <see cref="Admin.definitionCreate"/>). Anything but <see cref="iDone"/> means that nothing
    /// was changed, in memory or on disk. The values are those of the native library;
    /// <see cref="ResultText.sEditGet"/> gives each one's text.</summary>
    public enum EditResult : int
    {
        /// <summary>The edit was made.</summary>
        iDone = 0,
        /// <summary>The level is not locked by this write access.</summary>
        iNotLocked = 1,
        /// <summary>The level has no item of the parent's id.</summary>
        iParentNotFound = 2,
        /// <summary>The level holds the item's id below another parent: give that parent to
        /// change it, or remove it first to move it.</summary>
        iBelowOtherParent = 3,
        /// <summary>The definition id cannot name a document, or is not this access's
        /// definition.</summary>
        iIllegalDefinitionId = 4,
        /// <summary>The item id is empty or the definition's own id.</summary>
        iIllegalItemId = 5,
        /// <summary>The system level is shipped and not edited.</summary>
        iSystemLevel = 6,
        /// <summary>The level has no folder.</summary>
        iNoFolder = 7,
        /// <summary>The document could not be written; the previous one stays whole.</summary>
        iWriteFailed = 8,
        /// <summary>The level holds no item of that id.</summary>
        iItemNotFound = 9
    }

    /// <summary>What <see cref="WriteAccess.boRelease"/> did with one level. The values are
    /// those of the native library; <see cref="ResultText.sSaveGet"/> gives each one's
    /// text.</summary>
    public enum SaveOutcome : int
    {
        /// <summary>The access did not hold the level locked, so the release did not write
        /// it; also the answer before any release.</summary>
        iNotLocked = -1,
        /// <summary>The level's document holds the level's tree.</summary>
        iSaved = 0,
        /// <summary>The level had no tree to write; its document is as it was.</summary>
        iNothingToSave = 1,
        /// <summary>The document would be deeper or larger than a reader accepts; it keeps
        /// its previous content.</summary>
        iTooLarge = 2,
        /// <summary>The document could not be written (full disk, read-only folder, ...); it
        /// keeps its previous content whole, and the edits stay in memory.</summary>
        iWriteFailed = 3,
        /// <summary>Another program has the document open so that it cannot be replaced (on
        /// Windows, open without delete sharing: a scanner, a backup or sync tool, an editor);
        /// it keeps its previous content whole, and the edits stay in memory. Trying again later
        /// may succeed.</summary>
        iHeldOpen = 4
    }
}
