using System;
using System.Threading;

namespace qel.bridge.definition
{
    /// <summary>
    /// One item of a definition: its id, display name and description. Immutable; the texts may
    /// hold any UTF-16 code units, embedded zeros included.
    /// </summary>
    public sealed class Item
    {
        private const string sNullMessage = "NULLPTR is not supported for this conversion.";

        private readonly string m_sId;
        private readonly string m_sName;
        private readonly string m_sDescription;
        // The native item, made from the texts when it is first asked for.
        private ItemHandle? m_handle;

        /// <summary>Makes an item from its three texts.</summary>
        /// <param name="sId">The item's id, unique within its definition.</param>
        /// <param name="sName">The item's display name.</param>
        /// <param name="sDescription">The item's description.</param>
        /// <exception cref="ArgumentNullException">A text is null ("NULLPTR is not supported for
        /// this conversion.").</exception>
        public Item(string sId, string sName, string sDescription)
        {
            m_sId = textChecked(sId);
            m_sName = textChecked(sName);
            m_sDescription = textChecked(sDescription);
        }

        /// <summary>The item's id.</summary>
        public string sId
        {
            get { return m_sId; }
        }

        /// <summary>The item's display name.</summary>
        public string sName
        {
            get { return m_sName; }
        }

        /// <summary>The item's description.</summary>
        public string sDescription
        {
            get { return m_sDescription; }
        }

        /// <summary>
        /// The address of the native item this item stands for, made on first use. It lives as
        /// long as this object: keep the object reachable (<see cref="GC.KeepAlive"/>) until the
        /// native call that uses the address has returned.
        /// </summary>
        /// <returns>The native item's address.</returns>
        public IntPtr item()
        {
            return handleGet().DangerousGetHandle();
        }

        internal ItemHandle handleGet()
        {
            ItemHandle? handle = Volatile.Read(ref m_handle);
            if (handle != null)
            {
                return handle;
            }
            handle = handleMake();
            ItemHandle? previous = Interlocked.CompareExchange(ref m_handle, handle, null);
            if (previous != null)
            {
                handle.Dispose();
                return previous;
            }
            return handle;
        }

        private unsafe ItemHandle handleMake()
        {
            ItemHandle handle;
            int iStatus;
            fixed (char* pId = m_sId)
            fixed (char* pName = m_sName)
            fixed (char* pDescription = m_sDescription)
            {
                iStatus = ItemsNative.qelItemCreate(pId, m_sId.Length, pName, m_sName.Length,
                                                    pDescription, m_sDescription.Length,
                                                    out handle);
            }
            ItemsNative.vCheck(iStatus);
            return handle;
        }

        private static string textChecked(string? sText)
        {
            if (sText == null)
            {
                throw new ArgumentNullException(null, sNullMessage);
            }
            return sText;
        }
    }
}
