// PNode: the scene graph's node, a named transform relative to its parent
// with an optional shared world matrix, a parent and a list of children kept
// newest first. Asset files store nodes and scripts walk and edit them; the
// scene module (PUtilityScene) declares the class's members and methods.
#pragma once

#include "Math/PlinthMatrix4.h"
#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthBase.h"
#include "PlinthResult.h"
#include "PlinthString.h"

namespace Plinth
{

class PClassDescriptor;
class PInstanceList;

namespace PScene
{

class PNode : public PBase
{
public:
    // No links, no world matrix, the identity, no name.
    PNode() = default;
    PNode(const PNode&) = delete;
    // Every field, links included; the name's text is duplicated.
    PNode& operator=(const PNode&) = default;
    // Leaves its parent, then detaches every child in list order (each keeps
    // its own subtree). The world matrix is not destroyed.
    ~PNode();

    PNode* getParent() const { return m_parent; }
    PNode* getFirstChild() const { return m_firstChild; }
    PNode* getNextSibling() const { return m_next; }
    PWorldMatrix* getLocalToWorldMatrix() const { return m_worldMatrix; }
    // Not owned; the matrix is not updated.
    void setLocalToWorldMatrix(PWorldMatrix* worldMatrix) { m_worldMatrix = worldMatrix; }
    const PMatrix4& getLocalMatrix() const { return m_localMatrix; }
    void setLocalMatrix(const PMatrix4& matrix) { m_localMatrix = matrix; }
    // A copy of the text; without memory for it the name stays as it was.
    void setName(const char* name) { m_name.set(name); }
    const PString& getName() const { return m_name; }

    // Makes child this node's first child, taking it from its old parent
    // first. Nothing stops a cycle (a node added below itself): callers must
    // not make one, since the walk up the parents would not end.
    void addChild(PNode& child);
    // Unlinks child when this node is its parent; clears its parent then.
    void removeChild(PNode& child);
    // Sets the local matrix so that the node's world matrix becomes world: the
    // world matrix relative to the parent's (its world-matrix object when it
    // has one, else the product of its ancestors' local matrices). The node's
    // own world-matrix object takes world too; children are not updated.
    void setMatricesForWorldMatrix(const PMatrix4& world);

    // The product of the local matrices from the root down to this node, each
    // read as an affine transform; world-matrix objects are not consulted.
    PMatrix4 getWorldMatrixFromLocalMatrices() const;

    // After loading, over the nodes of the list's cluster: refuses (PE_CORRUPT_DATA,
    // reported) a child list that runs longer than the cluster has objects
    // (one that comes round in a cycle) or that holds a node of another
    // parent, and a node left out of its parent's child list or whose parents
    // come round in a cycle.
    static PResult FixInstancesAfterLoading(PInstanceList* instanceList);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // The next sibling in the parent's child list.
    PNode* m_next = nullptr;
    PNode* m_parent = nullptr;
    PNode* m_firstChild = nullptr;
    // Not owned.
    PWorldMatrix* m_worldMatrix = nullptr;
    // Relative to the parent; affine.
    PMatrix4 m_localMatrix;
    PString m_name;
};

}  // namespace PScene
}  // namespace Plinth
