// The intrusive red-black tree. Entries embed a PRedBlackTreeNode and the tree
// links them without allocating anything; owners order them by their own keys
// and free them themselves. Used by the type registry, the asset registry and
// the member-converter table.
#pragma once

#include <cstdint>

namespace Plinth
{

class PRedBlackTree;

// Three link words: left child, right child, and the parent with the colour in
// bit 0 (1 red, 0 black). A node in no tree has all three pointing to itself.
class PRedBlackTreeNode
{
public:
    PRedBlackTreeNode()
        : m_left(this), m_right(this), m_parentAndColour(reinterpret_cast<uintptr_t>(this))
    {
    }
    // Links belong to one tree position: an entry's copy starts unlinked.
    PRedBlackTreeNode(const PRedBlackTreeNode&) : PRedBlackTreeNode() {}
    PRedBlackTreeNode& operator=(const PRedBlackTreeNode&) { return *this; }

    PRedBlackTreeNode* getLeft() const { return m_left; }
    PRedBlackTreeNode* getRight() const { return m_right; }
    PRedBlackTreeNode* getParent() const
    {
        return reinterpret_cast<PRedBlackTreeNode*>(m_parentAndColour & ~uintptr_t(1));
    }
    bool isRed() const { return (m_parentAndColour & 1) != 0; }
    bool isLinked() const { return getParent() != this; }

private:
    friend class PRedBlackTree;

    void setParent(PRedBlackTreeNode* parent)
    {
        m_parentAndColour = reinterpret_cast<uintptr_t>(parent) | (m_parentAndColour & 1);
    }
    void setRed(bool red)
    {
        m_parentAndColour = (m_parentAndColour & ~uintptr_t(1)) | (red ? 1 : 0);
    }

    PRedBlackTreeNode* m_left;
    PRedBlackTreeNode* m_right;
    uintptr_t m_parentAndColour;
};

// The tree holds two pseudo-nodes. The sentinel comes first, so the tree's own
// address is the sentinel: it stands for every missing child, its three words
// point to itself, and successor returns it after the last node. The root
// holder's left child is the root (the sentinel when empty); its other words
// point to the sentinel, and the root's parent is the root holder, so that
// replacing the holder's left child replaces the root.
class PRedBlackTree
{
public:
    PRedBlackTree();
    PRedBlackTree(const PRedBlackTree&) = delete;
    PRedBlackTree& operator=(const PRedBlackTree&) = delete;
    // Leaves the entries alone: owners clear the tree while they are alive.
    ~PRedBlackTree() = default;

    // The root, or null when the tree is empty.
    PRedBlackTreeNode* getRoot() const;
    // The missing child and the end of an in-order walk: the tree itself.
    PRedBlackTreeNode* getSentinel() const { return &m_sentinel; }
    // The leftmost node, or the sentinel when the tree is empty.
    PRedBlackTreeNode* getFirst() const;
    // The next node in order, or the sentinel after the last one.
    PRedBlackTreeNode* successor(const PRedBlackTreeNode* node) const;

    // Walks down by the owner's order and links node there, then rebalances.
    // compare(existing) is negative when node's key orders before existing's,
    // positive after, 0 when equal: then nothing is linked and false returned.
    template <typename Compare>
    bool insert(PRedBlackTreeNode* node, Compare compare);
    // The node whose key compares equal (compare as for insert), or null.
    template <typename Compare>
    PRedBlackTreeNode* find(Compare compare) const;

    // Restores the colour rules after node was linked as a red leaf.
    void insertRebalance(PRedBlackTreeNode* node);
    // Unlinks node; its three words then point to itself. A node in no tree is
    // left alone.
    void erase(PRedBlackTreeNode* node);
    // Erases the root until the tree is empty.
    void clear();

private:
    void link(PRedBlackTreeNode* node, PRedBlackTreeNode* parent, PRedBlackTreeNode** child);
    void replaceChild(PRedBlackTreeNode* parent, PRedBlackTreeNode* child,
                      PRedBlackTreeNode* replacement);
    // A child link: left and right cases are one code with the sides swapped.
    using Side = PRedBlackTreeNode* PRedBlackTreeNode::*;
    static Side Opposite(Side side);
    // node moves down to its side down; its child on the other side takes its place.
    void rotate(PRedBlackTreeNode* node, Side down);
    void eraseRebalance(PRedBlackTreeNode* node);
    PRedBlackTreeNode* leftmost(PRedBlackTreeNode* node) const;

    // Erase borrows the sentinel's parent word while it rebalances.
    mutable PRedBlackTreeNode m_sentinel;
    PRedBlackTreeNode m_rootHolder;
};

template <typename Compare>
bool PRedBlackTree::insert(PRedBlackTreeNode* node, Compare compare)
{
    PRedBlackTreeNode* parent = &m_rootHolder;
    PRedBlackTreeNode** child = &m_rootHolder.m_left;
    while (*child != &m_sentinel)
    {
        parent = *child;
        const int order = compare(static_cast<const PRedBlackTreeNode*>(parent));
        if (order == 0)
        {
            return false;
        }
        child = order < 0 ? &parent->m_left : &parent->m_right;
    }
    link(node, parent, child);
    insertRebalance(node);
    return true;
}

template <typename Compare>
PRedBlackTreeNode* PRedBlackTree::find(Compare compare) const
{
    PRedBlackTreeNode* node = m_rootHolder.m_left;
    while (node != &m_sentinel)
    {
        const int order = compare(static_cast<const PRedBlackTreeNode*>(node));
        if (order == 0)
        {
            return node;
        }
        node = order < 0 ? node->m_left : node->m_right;
    }
    return nullptr;
}

}  // namespace Plinth
