namespace qel.bridge.definition
{
    // The levels a definition is stored at; a higher level overrides a lower one.
    public enum Level : int
    {
        iSys = 0,
        iUser = 1,
        iProject = 2
    }
}
