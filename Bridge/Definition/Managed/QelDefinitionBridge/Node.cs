using System;

namespace qel.bridge.definition
{
    /// <summary>
    /// A tree node held natively: an item with children, which are added one by one, as items or
    /// as copies of whole subtrees. The root of a definition's tree is the definition itself.
    /// Used by one thread at a time.
    /// </summary>
    public sealed class Node
    {
        private readonly NodeHandle m_handle;

        /// <summary>Makes a node that holds a copy of <paramref name="item"/> and no
        /// children.</summary>
        /// <param name="item">The node's item.</param>
        /// <exception cref="ArgumentNullException"><paramref name="item"/> is null.</exception>
        public Node(Item item)
        {
            vArgumentCheck(item, nameof(item));
            ItemsNative.vCheck(ItemsNative.qelNodeCreate(item.handleGet(), out m_handle));
        }

        /// <summary>Adds a child for <paramref name="item"/>; a child with that id gets the item
        /// and keeps its children.</summary>
        /// <param name="item">The child's item.</param>
        /// <exception cref="ArgumentNullException"><paramref name="item"/> is null.</exception>
        public void vNodeAdd(Item item)
        {
            vArgumentCheck(item, nameof(item));
            ItemsNative.vCheck(ItemsNative.qelNodeItemAdd(m_handle, item.handleGet()));
        }

        /// <summary>Adds a copy of the subtree <paramref name="child"/>, replacing a child with
        /// the same id. Later changes to <paramref name="child"/> do not reach this
        /// tree.</summary>
        /// <param name="child">The subtree to copy.</param>
        /// <exception cref="ArgumentNullException"><paramref name="child"/> is null.</exception>
        public void vNodeAdd(Node child)
        {
            vArgumentCheck(child, nameof(child));
            ItemsNative.vCheck(ItemsNative.qelNodeNodeAdd(m_handle, child.m_handle));
        }

        /// <summary>
        /// The address of the native node this node owns. It lives as long as this object: keep
        /// the object reachable (<see cref="GC.KeepAlive"/>) until the native call that uses the
        /// address has returned.
        /// </summary>
        /// <returns>The native node's address.</returns>
        public IntPtr node()
        {
            return m_handle.DangerousGetHandle();
        }

        // Refused by name before anything reaches the native side.
        private static void vArgumentCheck(object? argument, string sName)
        {
            if (argument == null)
            {
                throw new ArgumentNullException(sName);
            }
        }
    }
}
