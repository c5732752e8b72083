using System;
using System.Threading;

namespace qel.bridge.definition
{
    // One item of a definition: id, name and description. Immutable; the texts may hold any
    // UTF-16 code units, embedded zeros included.
    public sealed class Item
    {
        private const string sNullMessage = "NULLPTR is not supported for this conversion.";

        private readonly string m_sId;
        private readonly string m_sName;
        private readonly string m_sDescription;
        // The native item, made from the texts when it is first asked for.
        private ItemHandle m_handle;

        public Item(string sId, string sName, string sDescription)
        {
            m_sId = textChecked(sId);
            m_sName = textChecked(sName);
            m_sDescription = textChecked(sDescription);
        }

        public string sId
        {
            get { return m_sId; }
        }

        public string sName
        {
            get { return m_sName; }
        }

        public string sDescription
        {
            get { return m_sDescription; }
        }

        // The native item this item stands for. It lives as long as this object: keep the
        // object reachable (GC.KeepAlive) until the native call that uses it has returned.
        public IntPtr item()
        {
            return handleGet().DangerousGetHandle();
        }

        internal ItemHandle handleGet()
        {
            ItemHandle handle = Volatile.Read(ref m_handle);
            if (handle != null)
            {
                return handle;
            }
            handle = handleMake();
            ItemHandle previous = Interlocked.CompareExchange(ref m_handle, handle, null);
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

        private static string textChecked(string sText)
        {
            if (sText == null)
            {
                throw new ArgumentNullException((string)null, sNullMessage);
            }
            return sText;
        }
    }
}
