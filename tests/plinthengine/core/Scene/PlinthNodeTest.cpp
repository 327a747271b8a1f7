/*
 * Tests the scene node tree: a parent keeps its children in a singly linked list with the newest
 * child at the head, and the tests cover reparenting, removal and destruction. They also check the
 * conversion of a world matrix to a local one, read either through the parent's world-matrix
 * object or through the ancestors' local matrices, plus assignment and the script bindings. The
 * last test checks the post-load pass, which refuses loaded child lists that loop or disagree with
 * the parent links. The helpers walk a child list and build or check pure translations, so each
 * case reads as plain numbers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "Scene/PlinthNode.h"
#include "SceneTestSupport.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

using namespace Plinth;
using Plinth::PScene::PNode;
using Vectormath::Scalar::Aos::Point3;
using Vectormath::Scalar::Aos::Vector3;

namespace
{

// Follows getFirstChild and then getNextSibling until null, so the vector holds the list in its
// stored order. It does not end on a cyclic list, so cyclic lists below are only checked by the
// load pass, never walked with this helper.
std::vector<PNode*> ChildrenOf(const PNode& node)
{
    std::vector<PNode*> children;
    for (PNode* child = node.getFirstChild(); child != nullptr; child = child->getNextSibling())
    {
        children.push_back(child);
    }
    return children;
}

// Identity rotation with the point (x, y, z) as the translation column.
PMatrix4 Translation(float x, float y, float z)
{
    return PMatrix4(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Point3(x, y, z));
}

// Checks only the translation column, each component within the four-ULP tolerance of
// EXPECT_FLOAT_EQ.
void ExpectTranslation(const PMatrix4& matrix, float x, float y, float z)
{
    const Vector3 translation = matrix.getTranslation();
    EXPECT_FLOAT_EQ(translation.getX(), x);
    EXPECT_FLOAT_EQ(translation.getY(), y);
    EXPECT_FLOAT_EQ(translation.getZ(), z);
}

}  // namespace

TEST(PNode, ChildrenComeNewestFirstAndMoveBetweenParents)
{
    PNode first;
    PNode second;
    PNode a;
    PNode b;
    first.addChild(a);
    first.addChild(b);
    // addChild puts the new child at the head, so adding a and then b gives the order b, a.
    EXPECT_EQ(ChildrenOf(first), (std::vector<PNode*>{&b, &a}));
    EXPECT_EQ(a.getParent(), &first);
    EXPECT_EQ(b.getParent(), &first);

    // Moving a takes it out of first's list and puts it first under second.
    second.addChild(a);
    EXPECT_EQ(ChildrenOf(first), (std::vector<PNode*>{&b}));
    EXPECT_EQ(ChildrenOf(second), (std::vector<PNode*>{&a}));
    EXPECT_EQ(a.getParent(), &second);
    // a is now the only entry in second's list, so its sibling link is null.
    EXPECT_EQ(a.getNextSibling(), nullptr);

    // A node of another parent is left alone.
    first.removeChild(a);
    EXPECT_EQ(ChildrenOf(second), (std::vector<PNode*>{&a}));
    EXPECT_EQ(a.getParent(), &second);

    second.removeChild(a);
    // Removing the only child empties the list and clears the child's parent link.
    EXPECT_EQ(second.getFirstChild(), nullptr);
    EXPECT_EQ(a.getParent(), nullptr);
}

TEST(PNode, DestroyingANodeLeavesItsChildrenAsRootsWithTheirSubtrees)
{
    PNode root;
    PNode children[3];
    PNode grandchild;
    // The grandchild is attached before children[1] moves under middle, so the subtree travels
    // with its root.
    children[1].addChild(grandchild);
    {
        // middle takes all three children and then goes out of scope, so its destructor runs while
        // it still heads a list and has a parent.
        PNode middle;
        root.addChild(middle);
        for (PNode& child : children)
        {
            middle.addChild(child);
        }
    }
    // root's list no longer names the destroyed middle.
    EXPECT_EQ(root.getFirstChild(), nullptr);
    for (PNode& child : children)
    {
        EXPECT_EQ(child.getParent(), nullptr);
        // Each former child also loses its sibling link, so no new root still points into middle's
        // old list.
        EXPECT_EQ(child.getNextSibling(), nullptr);
    }
    // Only the link between middle and its children is cut; children[1] keeps its own child.
    EXPECT_EQ(ChildrenOf(children[1]), (std::vector<PNode*>{&grandchild}));
    EXPECT_EQ(grandchild.getParent(), &children[1]);
}

TEST(PNode, SetMatricesForWorldMatrixMakesTheLocalMatrixRelativeToTheParent)
{
    // A root takes the world matrix as it is.
    PNode root;
    // The world-matrix object receives the world matrix that setMatricesForWorldMatrix is given.
    PWorldMatrix rootWorld;
    root.setLocalToWorldMatrix(&rootWorld);
    root.setMatricesForWorldMatrix(Translation(1.0f, 2.0f, 3.0f));
    ExpectTranslation(root.getLocalMatrix(), 1.0f, 2.0f, 3.0f);
    // m_matrix is read back through getMatrix4 and wrapped as a PMatrix4 for the check.
    ExpectTranslation(PMatrix4(rootWorld.m_matrix.getMatrix4()), 1.0f, 2.0f, 3.0f);

    // Under a parent translated by (1, 2, 3), world (4, 6, 8) is local (3, 4, 5);
    // the node's own world matrix takes the world matrix.
    PNode child;
    PWorldMatrix childWorld;
    child.setLocalToWorldMatrix(&childWorld);
    root.addChild(child);
    child.setMatricesForWorldMatrix(Translation(4.0f, 6.0f, 8.0f));
    // local = inverse(parent world) * world, here (4, 6, 8) - (1, 2, 3) = (3, 4, 5).
    ExpectTranslation(child.getLocalMatrix(), 3.0f, 4.0f, 5.0f);
    ExpectTranslation(PMatrix4(childWorld.m_matrix.getMatrix4()), 4.0f, 6.0f, 8.0f);

    // A parent's world-matrix object is taken over its local matrices.
    rootWorld.setMatrix(Translation(10.0f, 0.0f, 0.0f));
    child.setMatricesForWorldMatrix(Translation(4.0f, 6.0f, 8.0f));
    // root's local matrix is still (1, 2, 3), but rootWorld now holds (10, 0, 0), and the result
    // (4, 6, 8) - (10, 0, 0) = (-6, 6, 8) shows the object is read instead of the local matrix.
    ExpectTranslation(child.getLocalMatrix(), -6.0f, 6.0f, 8.0f);

    // Without one, the ancestors' local matrices multiply: a grandparent
    // turned a quarter about z, the parent translated by (1, 0, 0) in it.
    PNode grandparent;
    PNode parent;
    PNode node;
    grandparent.setLocalMatrix(
        PMatrix4(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1), Point3(0, 0, 0)));
    parent.setLocalMatrix(Translation(1.0f, 0.0f, 0.0f));
    grandparent.addChild(parent);
    parent.addChild(node);
    // The parent's world matrix is grandparent * parent, and the quarter turn maps (1, 0, 0) to
    // (0, 1, 0).
    ExpectTranslation(parent.getWorldMatrixFromLocalMatrices(), 0.0f, 1.0f, 0.0f);
    node.setMatricesForWorldMatrix(Translation(0.0f, 3.0f, 0.0f));
    const PMatrix4 local = node.getLocalMatrix();
    // The world offset from the parent is (0, 3, 0) - (0, 1, 0) = (0, 2, 0); undoing the quarter
    // turn maps it to (2, 0, 0) in the parent's axes.
    ExpectTranslation(local, 2.0f, 0.0f, 0.0f);
    // Put back together, the local matrix gives the world matrix again.
    const Point3 origin = node.getWorldMatrixFromLocalMatrices().transformPoint(Point3(0, 0, 0));
    EXPECT_FLOAT_EQ(origin.getX(), 0.0f);
    EXPECT_FLOAT_EQ(origin.getY(), 3.0f);
}

TEST(PNode, AssignmentCopiesEveryFieldAndDuplicatesTheName)
{
    PNode parent;
    PNode source;
    parent.addChild(source);
    source.setName("lamp");
    source.setLocalMatrix(Translation(1.0f, 2.0f, 3.0f));
    PNode copy;
    // The assignment copies into a node that is in no tree yet.
    copy = source;
    EXPECT_STREQ(copy.getName().c_str(), "lamp");
    // Different c_str pointers show the name buffer is duplicated, not shared.
    EXPECT_NE(copy.getName().c_str(), source.getName().c_str());
    // The parent link is copied as it is, although parent's child list holds only source.
    EXPECT_EQ(copy.getParent(), &parent);
    ExpectTranslation(copy.getLocalMatrix(), 1.0f, 2.0f, 3.0f);
    // The copy shares the links but is not in the list: unlink it by hand.
    copy.m_parent = nullptr;
}

TEST(PNode, ScriptsWalkAndEditNodes)
{
    SceneTest::PrepareSceneClasses();
    ScriptingTest::LuaState state;
    PClassDescriptor* nodeClass = PNode::GetClassDescriptor();
    // Each listed method becomes a global script function that takes the object as its first
    // argument, as the chunks below call them.
    SceneTest::BindMethods(state, nodeClass,
                           {"getParent", "getFirstChild", "getNextSibling", "getLocalToWorldMatrix",
                            "setLocalToWorldMatrix", "getLocalMatrix", "setLocalMatrix", "setName",
                            "getName", "addChild", "removeChild", "setMatricesForWorldMatrix"});
    PNode root;
    PNode a;
    PNode b;
    PWorldMatrix world;
    // Each global carries the object pointer together with the class descriptor used to type it.
    SceneTest::SetGlobal(state, "root", &root, nodeClass);
    SceneTest::SetGlobal(state, "a", &a, nodeClass);
    SceneTest::SetGlobal(state, "b", &b, nodeClass);
    SceneTest::SetGlobal(state, "world", &world, PWorldMatrix::GetClassDescriptor());

    // run returns the error text, which is empty on success. The two literals join with no space
    // between two calls, which Lua still reads as separate statements.
    EXPECT_EQ(state.run("addChild(root, a) addChild(root, b) setName(a, 'left')"
                        "setLocalToWorldMatrix(b, world)"),
              "");
    EXPECT_EQ(ChildrenOf(root), (std::vector<PNode*>{&b, &a}));
    EXPECT_STREQ(a.getName().c_str(), "left");
    // The script call stores the world object's address in b, the same object the C++ side holds.
    EXPECT_EQ(b.getLocalToWorldMatrix(), &world);

    struct Case
    {
        const char* chunk;
        PBase* expected;
    };
    // Each chunk returns one object, compared by its PBase address. getName hands back the node's
    // own PString member, so that member's address is expected.
    const Case cases[] = {
        {"return getFirstChild(root)", &b},
        {"return getNextSibling(getFirstChild(root))", &a},
        {"return getParent(a)", &root},
        {"return getLocalToWorldMatrix(b)", &world},
        {"return getName(a)", PToBase(const_cast<PString*>(&a.getName()))},
    };
    for (const Case& c : cases)
    {
        const SceneTest::ScriptResult result = SceneTest::RunForResult(state, c.chunk);
        EXPECT_EQ(result.error, "") << c.chunk;
        EXPECT_EQ(result.object.m_object, c.expected) << c.chunk;
    }
    // A null parent comes back as Lua nil, not as an object.
    EXPECT_EQ(SceneTest::RunForResult(state, "return getParent(root)").type, LUA_TNIL);

    // Matrices travel as "Matrix" values; world (4, 6, 8) under the root.
    root.setLocalMatrix(Translation(1.0f, 2.0f, 3.0f));
    a.setLocalMatrix(Translation(4.0f, 6.0f, 8.0f));
    // a's local matrix serves as a world matrix of (4, 6, 8). b sits under root, which has no
    // world-matrix object, so b's local becomes (4, 6, 8) - (1, 2, 3) = (3, 4, 5), and world, b's
    // object, takes (4, 6, 8).
    EXPECT_EQ(state.run("setMatricesForWorldMatrix(b, getLocalMatrix(a))"), "");
    ExpectTranslation(b.getLocalMatrix(), 3.0f, 4.0f, 5.0f);
    ExpectTranslation(PMatrix4(world.m_matrix.getMatrix4()), 4.0f, 6.0f, 8.0f);
    // One chunk, run in order: a first copies b's local matrix and then leaves root.
    EXPECT_EQ(state.run("setLocalMatrix(a, getLocalMatrix(b)) removeChild(root, a)"), "");
    ExpectTranslation(a.getLocalMatrix(), 3.0f, 4.0f, 5.0f);
    EXPECT_EQ(a.getParent(), nullptr);
}

TEST(PNode, LoadedNodesWithEndlessOrForeignListsAreRefused)
{
    SceneTest::PrepareSceneClasses();
    PClassDescriptor* nodeClass = PNode::GetClassDescriptor();
    // Four loaded nodes: the root n0 with the children n1, n2, n3, then one
    // link changed.
    struct Case
    {
        const char* what;
        // Index of the node whose link this case changes.
        int node;
        enum
        {
            NEXT,
            PARENT,
        } link;
        // Index of the node the changed link now names.
        int target;  // -1: null
        // What FixInstancesAfterLoading must return for this case.
        PResult expected;
        // Text the pass must print for this case; empty for the valid tree.
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"a tree",                    0, Case::PARENT, -1, PE_NO_ERROR,     ""},
        {"a cyclic child list",       3, Case::NEXT,    1, PE_CORRUPT_DATA, "does not end within the 4 objects"},
        {"cyclic parents",            0, Case::PARENT,  2, PE_CORRUPT_DATA, "4 of the 4 nodes"},
        {"its own parent",            3, Case::PARENT,  3, PE_CORRUPT_DATA, "holds a node of another parent"},
        {"a listed child unparented", 2, Case::PARENT, -1, PE_CORRUPT_DATA, "holds a node of another parent"},
        {"a child left out",          2, Case::NEXT,   -1, PE_CORRUPT_DATA, "1 of the 4 nodes"},
        // n3 names n0 but is left out of n0's list, which comes back to n1.
        {"a stray beside a cycle",    2, Case::NEXT,    1, PE_CORRUPT_DATA, "does not end within the 4 objects"},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        PCluster cluster;
        // The four objects are in the cluster's first instance list, which is the list handed to
        // FixInstancesAfterLoading below.
        std::vector<PBase*> objects = SceneTest::PlaceLoadedObjects(cluster, nodeClass, 4);
        ASSERT_EQ(objects.size(), 4u);
        PNode* n[4];
        for (int i = 0; i < 4; ++i)
        {
            n[i] = PFromBase<PNode>(objects[i]);
        }
        // The valid tree (n0 heading n1, n2, n3, each naming n0) is built by writing the members
        // directly, so no addChild bookkeeping runs.
        n[0]->m_firstChild = n[1];
        n[1]->m_next = n[2];
        n[2]->m_next = n[3];
        for (int i = 1; i < 4; ++i)
        {
            n[i]->m_parent = n[0];
        }
        // A target of -1 becomes null. The conditional on the next line chooses which PNode*
        // member of n[node] the assignment writes.
        PNode* target = c.target >= 0 ? n[c.target] : nullptr;
        (c.link == Case::NEXT ? n[c.node]->m_next : n[c.node]->m_parent) = target;

        PlinthTest::PrintCapture capture;
        PInstanceList* list = cluster.m_instanceLists.first()->get();
        // Every case except the tree changes one link and must be refused with PE_CORRUPT_DATA.
        EXPECT_EQ(nodeClass->FixInstancesAfterLoading(list), c.expected) << c.what;
        EXPECT_TRUE(capture.contains(3, c.message)) << c.what << ": " << capture.text(3);
        // Destroying the refused objects ends; the stray first, which leaves
        // a parent whose endless list does not hold it.
        PlinthTest::RunWithTimeLimit(
            [&cluster, &n, &c]
            {
                // Only the stray-beside-a-cycle case (node 2, target 1) deletes n[3] on its own
                // before deleteAll. Everything runs under a time limit, so destruction that loops
                // on a cyclic list fails the test instead of hanging it.
                if (c.target == 1 && c.node == 2)
                {
                    EXPECT_EQ(cluster.deleteObject(n[3]), PE_NO_ERROR);
                }
                cluster.deleteAll();
            });
    }
}
