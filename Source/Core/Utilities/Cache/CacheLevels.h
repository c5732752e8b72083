#pragma once

#include <map>
#include <string>

namespace qel::utilities {

// One tree per level for one cached object. Derived caches keep their indexes in step through
// `vUpdate`, which runs after the trees changed.
template <class Level, class Node>
class CacheLevels {
public:
    using LevelType = Level;
    using Caches = std::map<Level, Node>;

    CacheLevels() = default;
    CacheLevels(const CacheLevels&) = delete;
    CacheLevels& operator=(const CacheLevels&) = delete;
    virtual ~CacheLevels() = default;

    virtual void vUpdate() {}

    // The tree stored for `level`, or null. The address stays the same across later stores.
    Node* pGet(const Level& level) {
        auto it = m_caches.find(level);
        return it == m_caches.end() ? nullptr : &it->second;
    }

    // Stores a copy of `node` as the tree of `level`; rebuilds derived indexes when asked.
    void vCacheSet(const Level& level, const Node& node, bool boUpdate) {
        m_sId = node.itemGet().sIdGet();
        m_caches[level] = node;
        if (boUpdate) {
            vUpdate();
        }
    }

    // Same as above, taking over a tree that the caller no longer needs instead of copying it.
    void vCacheSet(const Level& level, Node&& node, bool boUpdate) {
        m_sId = node.itemGet().sIdGet();
        Node& stored = m_caches[level];
        if (&stored != &node) {
            stored = std::move(node);
        }
        if (boUpdate) {
            vUpdate();
        }
    }

    // Drops the tree of `level`, if any, and always rebuilds derived indexes.
    void vCacheRemove(const Level& level) {
        m_caches.erase(level);
        vUpdate();
    }

    const Caches& cachesGet() const { return m_caches; }
    const std::string& sIdGet() const { return m_sId; }

protected:
    bool hasCache(const Level& level) const { return m_caches.find(level) != m_caches.end(); }

    std::string m_sId;
    Caches m_caches;
};

}  // namespace qel::utilities
