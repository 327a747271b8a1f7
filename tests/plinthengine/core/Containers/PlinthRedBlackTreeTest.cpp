/*
 * Tests the intrusive red-black tree, whose nodes live inside caller objects (Entry embeds
 * PRedBlackTreeNode) and whose insert and find take a callback comparing against an existing node
 * and returning -1, 0 or 1. Insert and Find wrap those callbacks over int keys. After each step,
 * CheckTree verifies the sentinel, the holder above the root, parent links, the red rule, key
 * order and equal black heights, then matches the in-order walk against a std::set. A node outside
 * any tree is expected to link only to itself, be black and report not linked, whether it was
 * rejected, erased, cleared or copied.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "PlinthRedBlackTree.h"

namespace
{

using Plinth::PRedBlackTree;
using Plinth::PRedBlackTreeNode;

struct Entry : PRedBlackTreeNode
{
    int key = 0;
};

// Valid only for nodes that really are Entry objects, which holds for every node these tests
// insert.
const Entry* EntryOf(const PRedBlackTreeNode* node)
{
    return static_cast<const Entry*>(node);
}

bool Insert(PRedBlackTree& tree, Entry& entry)
{
    return tree.insert(&entry,
                       [&](const PRedBlackTreeNode* existing)
                       {
                           const int other = EntryOf(existing)->key;
                           // Compares the entry being inserted against the existing node; a 0
                           // result makes insert return false and leave the new entry unlinked.
                           return entry.key < other ? -1 : (entry.key > other ? 1 : 0);
                       });
}

Entry* Find(const PRedBlackTree& tree, int key)
{
    PRedBlackTreeNode* node = tree.find(
        [&](const PRedBlackTreeNode* existing)
        {
            const int other = EntryOf(existing)->key;
            // Same three-way order as Insert, so find descends the way insert placed the keys; a
            // null result means no key matched.
            return key < other ? -1 : (key > other ? 1 : 0);
        });
    return static_cast<Entry*>(node);
}

// The shape every test expects of a node that belongs to no tree.
bool PointsToItself(const PRedBlackTreeNode& node)
{
    return node.getLeft() == &node && node.getRight() == &node && node.getParent() == &node &&
           !node.isRed() && !node.isLinked();
}

// Checks the subtree under node: parent links, no red node with a red child,
// keys within (low, high); returns its black height.
int CheckSubtree(const PRedBlackTree& tree, const PRedBlackTreeNode* node,
                 const PRedBlackTreeNode* parent, int64_t low, int64_t high)
{
    // The sentinel stands in for every missing child and counts as one black node, so a lone black
    // root returns 1 from both sides and then 2.
    if (node == tree.getSentinel())
    {
        return 1;
    }
    EXPECT_EQ(node->getParent(), parent);
    const int key = EntryOf(node)->key;
    // The bounds are exclusive and narrow on the way down: the left side takes this key as its
    // upper bound, so a key equal to or above an ancestor it sits left of fails. int64_t bounds
    // leave room for INT_MIN and INT_MAX keys.
    EXPECT_GT(key, low);
    EXPECT_LT(key, high);
    if (node->isRed())
    {
        EXPECT_FALSE(node->getLeft()->isRed());
        EXPECT_FALSE(node->getRight()->isRed());
    }
    const int left = CheckSubtree(tree, node->getLeft(), node, low, key);
    const int right = CheckSubtree(tree, node->getRight(), node, key, high);
    EXPECT_EQ(left, right) << "black heights differ under " << key;
    // A red node adds nothing to the black height it passes up.
    return left + (node->isRed() ? 0 : 1);
}

// Every rule of the tree, and its in-order walk against the reference set.
void CheckTree(const PRedBlackTree& tree, const std::set<int>& reference)
{
    const PRedBlackTreeNode* sentinel = tree.getSentinel();
    // The sentinel must be the tree object itself, not a separate node.
    ASSERT_EQ(static_cast<const void*>(sentinel), static_cast<const void*>(&tree));
    EXPECT_EQ(sentinel->getLeft(), sentinel);
    EXPECT_EQ(sentinel->getRight(), sentinel);
    EXPECT_EQ(sentinel->getParent(), sentinel);
    EXPECT_FALSE(sentinel->isRed());

    const PRedBlackTreeNode* root = tree.getRoot();
    // The root is null exactly when the tree is empty.
    ASSERT_EQ(root == nullptr, reference.empty());
    if (root != nullptr)
    {
        EXPECT_FALSE(root->isRed());
        // The root's parent is a holder node whose left child is the root and whose other links
        // are the sentinel.
        const PRedBlackTreeNode* holder = root->getParent();
        EXPECT_EQ(holder->getLeft(), root);
        EXPECT_EQ(holder->getRight(), sentinel);
        EXPECT_EQ(holder->getParent(), sentinel);
        CheckSubtree(tree, root, holder, INT64_MIN, INT64_MAX);
    }

    std::vector<int> walked;
    for (const PRedBlackTreeNode* node = tree.getFirst(); node != sentinel;
         node = tree.successor(node))
    {
        walked.push_back(EntryOf(node)->key);
        // Stops the walk if successor loops instead of reaching the sentinel.
        ASSERT_LE(walked.size(), reference.size());
    }
    EXPECT_EQ(walked, std::vector<int>(reference.begin(), reference.end()));
}

TEST(PlinthRedBlackTree, EmptyTree)
{
    PRedBlackTree tree;
    EXPECT_EQ(tree.getRoot(), nullptr);
    EXPECT_EQ(tree.getFirst(), tree.getSentinel());
    EXPECT_EQ(Find(tree, 1), nullptr);
    CheckTree(tree, {});
    tree.clear();
    CheckTree(tree, {});
}

TEST(PlinthRedBlackTree, DuplicateKeysAreNotInserted)
{
    PRedBlackTree tree;
    Entry first;
    first.key = 5;
    Entry duplicate;
    duplicate.key = 5;
    EXPECT_TRUE(Insert(tree, first));
    // Returns false because the comparator reports 0 against the first entry.
    EXPECT_FALSE(Insert(tree, duplicate));
    EXPECT_TRUE(PointsToItself(duplicate));
    EXPECT_EQ(Find(tree, 5), &first);
    tree.clear();
    // Clearing unlinks the remaining node and resets it to point at itself.
    EXPECT_TRUE(PointsToItself(first));
}

TEST(PlinthRedBlackTree, ErasingEveryNodeInAnyOrderEmptiesTheTree)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u})
    {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::vector<Entry> entries(64);
        PRedBlackTree tree;
        std::set<int> reference;
        for (size_t i = 0; i < entries.size(); ++i)
        {
            entries[i].key = int(i);
            ASSERT_TRUE(Insert(tree, entries[i]));
            reference.insert(int(i));
        }
        std::vector<size_t> order(entries.size());
        for (size_t i = 0; i < order.size(); ++i)
        {
            order[i] = i;
        }
        // Each seed gives a different erase order over the same 64 keys, 0 to 63.
        std::shuffle(order.begin(), order.end(), random);
        for (size_t index : order)
        {
            tree.erase(&entries[index]);
            reference.erase(entries[index].key);
            EXPECT_TRUE(PointsToItself(entries[index]));
            // Erase on a node that is already unlinked must leave the tree unchanged, which the
            // following CheckTree confirms.
            tree.erase(&entries[index]);  // a second erase does nothing
            CheckTree(tree, reference);
        }
        EXPECT_EQ(tree.getRoot(), nullptr);
    }
}

// Random inserts and erases, checked against std::set after every step.
TEST(PlinthRedBlackTree, MatchesAnOrderedSetUnderRandomInsertsAndErases)
{
    constexpr int kKeyRange = 400;
    constexpr int kOperations = 4000;
    for (uint32_t seed : {11u, 23u, 2024u})
    {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> keys(0, kKeyRange - 1);
        std::bernoulli_distribution inserting(0.6);
        // One entry per key; a second entry stands by for duplicate inserts.
        auto entries = std::make_unique<Entry[]>(kKeyRange);
        auto duplicates = std::make_unique<Entry[]>(kKeyRange);
        for (int key = 0; key < kKeyRange; ++key)
        {
            entries[key].key = key;
            duplicates[key].key = key;
        }
        PRedBlackTree tree;
        std::set<int> reference;
        for (int step = 0; step < kOperations; ++step)
        {
            const int key = keys(random);
            if (inserting(random))
            {
                // A key not yet present inserts entries[key]; a present one tries duplicates[key],
                // which insert must reject, so duplicates are never linked and erase always
                // targets entries[key].
                const bool fresh = reference.insert(key).second;
                Entry& entry = fresh ? entries[key] : duplicates[key];
                ASSERT_EQ(Insert(tree, entry), fresh) << "step " << step;
                if (!fresh)
                {
                    EXPECT_TRUE(PointsToItself(entry));
                }
            }
            else
            {
                // Erasing an absent key erases an unlinked node: nothing happens.
                reference.erase(key);
                tree.erase(&entries[key]);
                EXPECT_TRUE(PointsToItself(entries[key]));
            }
            // Probes the key and its neighbour, wrapping at the range end: key 399 probes 399 and
            // 0.
            for (int probe : {key, (key + 1) % kKeyRange})
            {
                Entry* found = Find(tree, probe);
                EXPECT_EQ(found, reference.count(probe) != 0 ? &entries[probe] : nullptr);
            }
            CheckTree(tree, reference);
            // Stops the run at the first broken step rather than reporting thousands of follow-on
            // failures.
            if (testing::Test::HasFailure())
            {
                FAIL() << "first failure at step " << step;
            }
        }
        tree.clear();
        EXPECT_EQ(tree.getRoot(), nullptr);
        for (int key = 0; key < kKeyRange; ++key)
        {
            EXPECT_TRUE(PointsToItself(entries[key]));
        }
    }
}

TEST(PlinthRedBlackTree, ACopiedEntryStartsOutsideEveryTree)
{
    PRedBlackTree tree;
    Entry entry;
    entry.key = 1;
    ASSERT_TRUE(Insert(tree, entry));
    Entry copy = entry;
    // The copy does not take over the original's links, so it starts out unlinked while the
    // original stays in the tree.
    EXPECT_TRUE(PointsToItself(copy));
    EXPECT_EQ(copy.key, 1);
    tree.clear();
}

}  // namespace
