/*
 * Implements an intrusive red-black tree over caller-owned nodes that pack the parent pointer and
 * a colour bit into one word. One sentinel stands for every leaf. A root holder whose left child
 * is the root serves as the root's parent, so rotation and child replacement need no root case. A
 * caller links a new node into an empty child slot it has found, then calls insertRebalance. erase
 * unlinks a node, rebalances, and leaves the node's three fields pointing at itself.
 */
#include "PlinthRedBlackTree.h"

#include <cstddef>
#include <type_traits>

namespace Plinth
{

static_assert(std::is_standard_layout_v<PRedBlackTree>);

PRedBlackTree::PRedBlackTree()
{
    // With the sentinel at offset zero, the tree's address and the sentinel's address are the
    // same.
    static_assert(offsetof(PRedBlackTree, m_sentinel) == 0, "the tree is its sentinel");
    m_rootHolder.m_left = &m_sentinel;
    m_rootHolder.m_right = &m_sentinel;
    // The holder's parent is the sentinel. Successor climbs until it reaches the holder, then
    // reports the sentinel as the end.
    m_rootHolder.m_parentAndColour = reinterpret_cast<uintptr_t>(&m_sentinel);
}

PRedBlackTreeNode* PRedBlackTree::getRoot() const
{
    // An empty tree reports nullptr here, while getFirst returns the sentinel.
    return m_rootHolder.m_left != &m_sentinel ? m_rootHolder.m_left : nullptr;
}

PRedBlackTreeNode* PRedBlackTree::getFirst() const
{
    return leftmost(m_rootHolder.m_left);
}

PRedBlackTreeNode* PRedBlackTree::leftmost(PRedBlackTreeNode* node) const
{
    if (node == &m_sentinel)
    {
        return node;
    }
    while (node->m_left != &m_sentinel)
    {
        node = node->m_left;
    }
    return node;
}

PRedBlackTreeNode* PRedBlackTree::successor(const PRedBlackTreeNode* node) const
{
    if (node->m_right != &m_sentinel)
    {
        return leftmost(node->m_right);
    }
    PRedBlackTreeNode* parent = node->getParent();
    // The climb stops at the first ancestor reached from its left. Leaving the last node climbs to
    // the holder, because the root hangs on the holder's left.
    while (node == parent->m_right)
    {
        node = parent;
        parent = parent->getParent();
    }
    return parent != &m_rootHolder ? parent : &m_sentinel;
}

void PRedBlackTree::link(PRedBlackTreeNode* node, PRedBlackTreeNode* parent,
                         PRedBlackTreeNode** child)
{
    node->m_left = &m_sentinel;
    node->m_right = &m_sentinel;
    // The low bit is free only if nodes are at least 2-byte aligned. A fresh node gets it set
    // before insertRebalance inspects colours.
    node->m_parentAndColour = reinterpret_cast<uintptr_t>(parent) | 1;
    *child = node;
}

void PRedBlackTree::replaceChild(PRedBlackTreeNode* parent, PRedBlackTreeNode* child,
                                 PRedBlackTreeNode* replacement)
{
    // The root is always the holder's left child.
    if (parent->m_left == child)
    {
        parent->m_left = replacement;
    }
    else
    {
        parent->m_right = replacement;
    }
}

PRedBlackTree::Side PRedBlackTree::Opposite(Side side)
{
    // Side is a pointer to member, so each rebalance writes its mirror cases once.
    return side == &PRedBlackTreeNode::m_left ? &PRedBlackTreeNode::m_right
                                              : &PRedBlackTreeNode::m_left;
}

// rotate(x, &m_left) is a left rotation: x's right child takes x's place and x becomes that
// child's left child.
void PRedBlackTree::rotate(PRedBlackTreeNode* node, Side down)
{
    const Side up = Opposite(down);
    PRedBlackTreeNode* pivot = node->*up;
    node->*up = pivot->*down;
    if (pivot->*down != &m_sentinel)
    {
        (pivot->*down)->setParent(node);
    }
    // For the root the parent is the holder, so replaceChild rewrites the holder's left link.
    pivot->setParent(node->getParent());
    replaceChild(node->getParent(), node, pivot);
    pivot->*down = node;
    node->setParent(pivot);
}

void PRedBlackTree::insertRebalance(PRedBlackTreeNode* node)
{
    // The root holder is black, so the loop ends at the root's children.
    while (node->getParent()->isRed())
    {
        PRedBlackTreeNode* parent = node->getParent();
        PRedBlackTreeNode* grandparent = parent->getParent();
        // The side of the grandparent the parent hangs on, and the other one.
        const Side near = parent == grandparent->m_left ? &PRedBlackTreeNode::m_left
                                                        : &PRedBlackTreeNode::m_right;
        const Side far = Opposite(near);
        PRedBlackTreeNode* uncle = grandparent->*far;
        if (uncle->isRed())
        {
            parent->setRed(false);
            uncle->setRed(false);
            grandparent->setRed(true);
            // Recolouring moves a possible red-red conflict two levels up.
            node = grandparent;
            continue;
        }
        // An inner grandchild is first rotated to the outer side, so one rotation at the
        // grandparent finishes the job.
        if (node == parent->*far)
        {
            node = parent;
            rotate(node, near);
            parent = node->getParent();
        }
        parent->setRed(false);
        grandparent->setRed(true);
        rotate(grandparent, far);
    }
    // The root may have been recoloured red, so it is blackened here.
    m_rootHolder.m_left->setRed(false);
}

void PRedBlackTree::erase(PRedBlackTreeNode* node)
{
    // Calling erase on an unlinked node does nothing.
    if (!node->isLinked())
    {
        return;
    }
    // The node that leaves its place: node itself, or its successor when node
    // has two children (the successor then takes node's place).
    PRedBlackTreeNode* removed = node;
    if (node->m_left != &m_sentinel && node->m_right != &m_sentinel)
    {
        removed = leftmost(node->m_right);
    }
    // removed has at most one real child. With none, the sentinel takes its place.
    PRedBlackTreeNode* child = removed->m_left != &m_sentinel ? removed->m_left : removed->m_right;
    PRedBlackTreeNode* parent = removed->getParent();
    // The sentinel takes a parent here too: the rebalance climbs from it.
    child->setParent(parent);
    replaceChild(parent, removed, child);

    // Removing a red node leaves every black height unchanged.
    if (!removed->isRed())
    {
        eraseRebalance(child);
    }
    // The successor moves into node's place with node's links and colour only after rebalancing,
    // so node's position keeps its colour.
    if (removed != node)
    {
        removed->m_left = node->m_left;
        removed->m_right = node->m_right;
        removed->m_parentAndColour = node->m_parentAndColour;
        replaceChild(node->getParent(), node, removed);
        if (removed->m_left != &m_sentinel)
        {
            removed->m_left->setParent(removed);
        }
        if (removed->m_right != &m_sentinel)
        {
            removed->m_right->setParent(removed);
        }
    }
    // Returns the sentinel's parent field to its idle value after erase borrowed it.
    m_sentinel.m_parentAndColour = reinterpret_cast<uintptr_t>(&m_sentinel);
    node->m_left = node;
    node->m_right = node;
    node->m_parentAndColour = reinterpret_cast<uintptr_t>(node);
}

void PRedBlackTree::eraseRebalance(PRedBlackTreeNode* node)
{
    // node carries one black too few on its side of its parent.
    while (node != m_rootHolder.m_left && !node->isRed())
    {
        PRedBlackTreeNode* parent = node->getParent();
        const Side near =
            node == parent->m_left ? &PRedBlackTreeNode::m_left : &PRedBlackTreeNode::m_right;
        const Side far = Opposite(near);
        PRedBlackTreeNode* sibling = parent->*far;
        // A red sibling is rotated up so the remaining cases see a black sibling.
        if (sibling->isRed())
        {
            sibling->setRed(false);
            parent->setRed(true);
            rotate(parent, near);
            sibling = parent->*far;
        }
        if (!sibling->m_left->isRed() && !sibling->m_right->isRed())
        {
            sibling->setRed(true);
            node = parent;
            continue;
        }
        // A black far nephew means the near one is red. Rotating the sibling makes it the far one.
        if (!(sibling->*far)->isRed())
        {
            (sibling->*near)->setRed(false);
            sibling->setRed(true);
            rotate(sibling, far);
            sibling = parent->*far;
        }
        sibling->setRed(parent->isRed());
        parent->setRed(false);
        (sibling->*far)->setRed(false);
        rotate(parent, near);
        // Pointing node at the root ends the loop.
        node = m_rootHolder.m_left;
    }
    node->setRed(false);
}

void PRedBlackTree::clear()
{
    // Each round removes the current root. Nodes are only unlinked, never freed.
    while (m_rootHolder.m_left != &m_sentinel)
    {
        erase(m_rootHolder.m_left);
    }
}

}  // namespace Plinth
