using System;

namespace qel.bridge.definition
{
    // A tree node: an item with children, held natively. Children are added one by one, as
    // items or as copies of whole subtrees. Used by one thread at a time.
    public sealed class Node
    {
        private readonly NodeHandle m_handle;

        public Node(Item item)
        {
            ItemsNative.vCheck(ItemsNative.qelNodeCreate(item.handleGet(), out m_handle));
        }

        // Adds a child for the item; a child with that id gets the item and keeps its children.
        public void vNodeAdd(Item item)
        {
            ItemsNative.vCheck(ItemsNative.qelNodeItemAdd(m_handle, item.handleGet()));
        }

        // Adds a copy of the subtree `child`, replacing a child with the same id. Later changes
        // to `child` do not reach this tree.
        public void vNodeAdd(Node child)
        {
            ItemsNative.vCheck(ItemsNative.qelNodeNodeAdd(m_handle, child.m_handle));
        }

        // The native node this node owns. It lives as long as this object: keep the object
        // reachable (GC.KeepAlive) until the native call that uses it has returned.
        public IntPtr node()
        {
            return m_handle.DangerousGetHandle();
        }
    }
}
