using Qel.Interop;

namespace qel.bridge.definition
{
    /// <summary>The fixed texts of edit results and save outcomes, as the native library has
    /// them.</summary>
    public static class ResultText
    {
        /// <summary>The text of <paramref name="result"/>.</summary>
        /// <param name="result">An edit's answer.</param>
        /// <returns>Its fixed text.</returns>
        /// <exception cref="System.ArgumentException">An unknown value.</exception>
        public static unsafe string sEditGet(EditResult result)
        {
            char* pText;
            long iLength;
            Native.vCheck(NativeEntryPoints.qelEditResultText((int)result, out pText, out iLength));
            return Text.stringMake(pText, iLength);
        }

        /// <summary>The text of <paramref name="outcome"/>, "not locked" for
        /// <see cref="SaveOutcome.iNotLocked"/>.</summary>
        /// <param name="outcome">What a release did with a level.</param>
        /// <returns>Its fixed text.</returns>
        /// <exception cref="System.ArgumentException">An unknown value.</exception>
        public static unsafe string sSaveGet(SaveOutcome outcome)
        {
            if (outcome == SaveOutcome.iNotLocked)
            {
                return "not locked";
            }
            char* pText;
            long iLength;
            Native.vCheck(NativeEntryPoints.qelSaveOutcomeText((int)outcome, out pText, out iLength));
            return Text.stringMake(pText, iLength);
        }
    }
}
