namespace qel.bridge.definition
{
    /// <summary>The levels a definition is stored at; a higher level overrides a lower one in
    /// the merged view.</summary>
    public enum Level : int
    {
        /// <summary>The shipped system level, read only through the administrator.</summary>
        iSys = 0,
        /// <summary>The user's level.</summary>
        iUser = 1,
        /// <summary>The current project's level, the highest.</summary>
        iProject = 2
    }
}
