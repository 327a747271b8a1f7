/*
 * Implements scene nodes arranged in a tree. Each node points to its parent, its first child and
 * its next sibling, and keeps a local matrix plus an optional shared world matrix. addChild and
 * removeChild keep the parent pointer and the parent's singly linked child chain in step, and the
 * destructor cuts a node loose from both. The matrix methods convert between local and world space
 * through the parent chain. FixInstancesAfterLoading checks that a loaded cluster's links form
 * proper trees before use, and DeclareMembers exposes the links and the accessors to scripts.
 */
#include "Scene/PlinthNode.h"

#include <algorithm>

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "PlinthSceneLinks.h"
#include "Scene/PlinthSceneClassDescriptor.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth::PScene
{

namespace
{

constexpr const char* kUnit = "Scene\\PlinthNode";

// Gives PSceneLinks::UnlinkFromList access to the sibling link it must rewrite.
PNode*& NextSibling(PNode& node)
{
    return node.m_next;
}

}  // namespace

PNode::~PNode()
{
    // Leaving the parent first keeps its child chain from holding a pointer to a destroyed node.
    if (m_parent != nullptr)
    {
        m_parent->removeChild(*this);
    }
    // Each detached child loses its next link, so even a list that came round
    // in a cycle ends here.
    while (PNode* child = m_firstChild)
    {
        m_firstChild = child->m_next;
        // Children are not destroyed; each becomes a root that keeps its own subtree.
        child->m_parent = nullptr;
        child->m_next = nullptr;
    }
}

void PNode::addChild(PNode& child)
{
    // Reparenting moves the child out of its old parent's chain so it is never in two chains.
    if (child.m_parent != nullptr)
    {
        child.m_parent->removeChild(child);
    }
    child.m_parent = this;
    // Prepending puts the newest child first, so children are listed in reverse order of adding.
    child.m_next = m_firstChild;
    m_firstChild = &child;
}

void PNode::removeChild(PNode& child)
{
    // A node that is not this node's child is ignored without an error.
    if (child.m_parent != this)
    {
        return;
    }
    PSceneLinks::UnlinkFromList(m_firstChild, child, NextSibling);
    child.m_parent = nullptr;
}

// Starts from the node's own local matrix and combines in the local matrix of each ancestor in
// turn, from the parent up to the root. A root's result is just its local matrix.
PMatrix4 PNode::getWorldMatrixFromLocalMatrices() const
{
    PMatrix4 world = m_localMatrix;
    for (const PNode* ancestor = m_parent; ancestor != nullptr; ancestor = ancestor->m_parent)
    {
        ancestor->m_localMatrix.multiplyAffine(world, world);
    }
    return world;
}

void PNode::setMatricesForWorldMatrix(const PMatrix4& world)
{
    if (m_parent == nullptr)
    {
        m_localMatrix = world;
    }
    else
    {
        // A parent with a world matrix object supplies it directly; otherwise the parent's world
        // matrix is rebuilt from the local matrices up the chain.
        const PMatrix4 parentWorld = m_parent->m_worldMatrix != nullptr
                                         ? PMatrix4(m_parent->m_worldMatrix->m_matrix.getMatrix4())
                                         : m_parent->getWorldMatrixFromLocalMatrices();
        // The new local matrix is the inverse of the parent's world transform applied to the
        // requested world matrix. Rebuilding from local matrices would then give that world matrix
        // back.
        PMatrix4(affineInverse(parentWorld)).multiplyAffine(world, m_localMatrix);
    }
    // The node's own world matrix object, when it has one, is updated to the requested value.
    if (m_worldMatrix != nullptr)
    {
        m_worldMatrix->setMatrix(world);
    }
}

// Checks a loaded cluster's node links in two passes and returns PE_CORRUPT_DATA at the first
// failing pass. The cluster's object count bounds the length of any sound chain.
PResult PNode::FixInstancesAfterLoading(PInstanceList* instanceList)
{
    using PSceneLinks::PListFault;
    constexpr const char* kFunction = "Plinth::PScene::PNode::FixInstancesAfterLoading";
    const PCluster& cluster = *instanceList->m_cluster;
    const uint64_t limit = PSceneLinks::CountClusterObjects(cluster);

    // Every child list ends and holds only nodes that name its owner, so no
    // node is in two lists.
    uint64_t nodeCount = 0;
    const bool listsSound = PSceneLinks::ForEachClusterObject<PNode>(
        cluster,
        [&nodeCount, limit](const PNode& node)
        {
            // nodeCount counts every node in the cluster, which is the target for the reachability
            // pass.
            ++nodeCount;
            uint64_t length = 0;
            const PListFault fault = PSceneLinks::CheckLoadedList(
                node.m_firstChild, [](const PNode* n) { return n->m_next; },
                [&node](const PNode* n) { return n->m_parent == &node; }, limit, length);
            if (fault == PListFault::NONE)
            {
                return true;
            }
            // A node with a null name is reported with an empty string.
            const char* name = node.m_name.c_str() != nullptr ? node.m_name.c_str() : "";
            if (fault == PListFault::FOREIGN)
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction,
                                    "The child list of node '%s' holds a node of another parent",
                                    name);
            }
            else
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction,
                                    "The child list of node '%s' does not end within the %llu "
                                    "objects of its cluster",
                                    name, static_cast<unsigned long long>(limit));
            }
            return false;
        });
    if (!listsSound)
    {
        return PE_CORRUPT_DATA;
    }

    // Then every node is reached from a root through the child lists unless
    // its parent's list does not hold it or its parents come round in a
    // cycle. The walk climbs back through the parents it came down by.
    uint64_t reached = 0;
    PSceneLinks::ForEachClusterObject<PNode>(
        cluster,
        [&reached, nodeCount](const PNode& root)
        {
            // Only nodes without a parent start a walk.
            if (root.m_parent != nullptr)
            {
                return true;
            }
            const PNode* node = &root;
            // The walk is depth first. The shared counter stops it once it has counted more nodes
            // than exist, so a bad tree cannot loop forever. For example, a root R with children A
            // then B counts R, A and B, climbs from B back to R and stops with reached at 3.
            while (++reached <= nodeCount)
            {
                // Descends first; a leaf moves on to its next sibling, climbing back up through
                // parents first if needed.
                if (node->m_firstChild != nullptr)
                {
                    node = node->m_firstChild;
                    continue;
                }
                // Child chains were checked in the first pass, so climbing by m_parent retraces
                // the path the walk came down.
                while (node != &root && node->m_next == nullptr)
                {
                    node = node->m_parent;
                }
                // Getting back to the root means its whole subtree has been counted.
                if (node == &root)
                {
                    return true;
                }
                node = node->m_next;
            }
            // Reached only when the count passes nodeCount.
            return false;
        });
    // Nodes under a cycle of parents have no root above them, and nodes missing from their
    // parent's chain are never stepped into, so either case leaves reached short of nodeCount.
    // std::min keeps the reported number from wrapping when the walk stopped past the count.
    if (reached != nodeCount)
    {
        PLINTH_REPORT_ERROR(
            kUnit, kFunction,
            "%llu of the %llu nodes of the cluster are left out of their "
            "parents' child lists or have parents that come round in a cycle",
            static_cast<unsigned long long>(nodeCount - std::min(reached, nodeCount)),
            static_cast<unsigned long long>(nodeCount));
        return PE_CORRUPT_DATA;
    }
    return PE_NO_ERROR;
}

PClassDescriptor* PNode::GetClassDescriptor()
{
    return PRegisterClass<PNode, PClassDescriptorConcreteFixedAfterLoading, PBase>("PNode");
}

void PNode::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // The tree links and the world matrix pointer are stored as pointers to other objects; the
    // local matrix and the name are stored by value with the same mark.
    constexpr uint32_t kLinkFlags = PMEMBER_FLAG_POINTER | PMEMBER_FLAG_MARK_10;
    static PClassDataMember s_parent(descriptor, descriptor, "m_parent",
                                     PLINTH_OFFSET_OF(PNode, m_parent), kLinkFlags);
    static PClassDataMember s_firstChild(descriptor, descriptor, "m_firstChild",
                                         PLINTH_OFFSET_OF(PNode, m_firstChild), kLinkFlags);
    static PClassDataMember s_next(descriptor, descriptor, "m_next",
                                   PLINTH_OFFSET_OF(PNode, m_next), kLinkFlags);
    static PClassDataMember s_worldMatrix(descriptor, PWorldMatrix::GetClassDescriptor(),
                                          "m_worldMatrix", PLINTH_OFFSET_OF(PNode, m_worldMatrix),
                                          kLinkFlags);
    static PClassDataMember s_localMatrix(descriptor, PGetType<PMatrix4>(), "m_localMatrix",
                                          PLINTH_OFFSET_OF(PNode, m_localMatrix),
                                          PMEMBER_FLAG_MARK_10);
    static PClassDataMember s_name(descriptor, PGetType<PString>(), "m_name",
                                   PLINTH_OFFSET_OF(PNode, m_name), PMEMBER_FLAG_MARK_10);

    // Each callable member is bound below to a caller for the PNode method of the same name before
    // the descriptor joins the namespace.
    static PClassCallableMember s_getParent(descriptor, "getParent", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getFirstChild(descriptor, "getFirstChild", 0,
                                                PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getNextSibling(descriptor, "getNextSibling", 0,
                                                 PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getLocalToWorldMatrix(descriptor, "getLocalToWorldMatrix", 0,
                                                        PMEMBER_LIST_METHODS);
    static PClassCallableMember s_setLocalToWorldMatrix(descriptor, "setLocalToWorldMatrix", 0,
                                                        PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getLocalMatrix(descriptor, "getLocalMatrix", 0,
                                                 PMEMBER_LIST_METHODS);
    static PClassCallableMember s_setLocalMatrix(descriptor, "setLocalMatrix", 0,
                                                 PMEMBER_LIST_METHODS);
    static PClassCallableMember s_setName(descriptor, "setName", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getName(descriptor, "getName", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_addChild(descriptor, "addChild", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_removeChild(descriptor, "removeChild", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_setMatricesForWorldMatrix(descriptor, "setMatricesForWorldMatrix",
                                                            0, PMEMBER_LIST_METHODS);

    static PMethodCallerConcrete s_getParentCaller(&PNode::getParent);
    static PMethodCallerConcrete s_getFirstChildCaller(&PNode::getFirstChild);
    static PMethodCallerConcrete s_getNextSiblingCaller(&PNode::getNextSibling);
    static PMethodCallerConcrete s_getLocalToWorldMatrixCaller(&PNode::getLocalToWorldMatrix);
    static PMethodCallerConcrete s_setLocalToWorldMatrixCaller(&PNode::setLocalToWorldMatrix);
    static PMethodCallerConcrete s_getLocalMatrixCaller(&PNode::getLocalMatrix);
    static PMethodCallerConcrete s_setLocalMatrixCaller(&PNode::setLocalMatrix);
    static PMethodCallerConcrete s_setNameCaller(&PNode::setName);
    static PMethodCallerConcrete s_getNameCaller(&PNode::getName);
    static PMethodCallerConcrete s_addChildCaller(&PNode::addChild);
    static PMethodCallerConcrete s_removeChildCaller(&PNode::removeChild);
    static PMethodCallerConcrete s_setMatricesForWorldMatrixCaller(
        &PNode::setMatricesForWorldMatrix);
    s_getParent.m_caller = &s_getParentCaller;
    s_getFirstChild.m_caller = &s_getFirstChildCaller;
    s_getNextSibling.m_caller = &s_getNextSiblingCaller;
    s_getLocalToWorldMatrix.m_caller = &s_getLocalToWorldMatrixCaller;
    s_setLocalToWorldMatrix.m_caller = &s_setLocalToWorldMatrixCaller;
    s_getLocalMatrix.m_caller = &s_getLocalMatrixCaller;
    s_setLocalMatrix.m_caller = &s_setLocalMatrixCaller;
    s_setName.m_caller = &s_setNameCaller;
    s_getName.m_caller = &s_getNameCaller;
    s_addChild.m_caller = &s_addChildCaller;
    s_removeChild.m_caller = &s_removeChildCaller;
    s_setMatricesForWorldMatrix.m_caller = &s_setMatricesForWorldMatrixCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth::PScene
