// PEntity: a bag of components (PComponent) plus an optional shared world
// matrix. Components are kept newest first in a list threaded through the
// components themselves; each names the entity that holds it.
#pragma once

#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthTypedObject.h"
#include "PlinthResult.h"
#include "Scene/PlinthComponent.h"

struct lua_State;

namespace Plinth
{

class PEntity : public PBase
{
public:
    PEntity() = default;
    PEntity(const PEntity&) = delete;
    // Both fields (a script value assignment): the list is shared, not copied.
    PEntity& operator=(const PEntity&) = default;
    // Detaches every component from the front of the list, each losing its
    // entity and next link; the components live on.
    ~PEntity();

    // The first component whose class is type or derives from it, with its
    // own class; else a null object typed type.
    PTypedObject getComponent(const PClassDescriptor& type) const;
    PWorldMatrix* getWorldMatrix() const { return m_worldMatrix; }
    // Not owned.
    void setWorldMatrix(PWorldMatrix* worldMatrix) { m_worldMatrix = worldMatrix; }

    // Puts the component first. 0 when it is here already (nothing changes);
    // PE_ALREADY_EXISTS when its class is not a component class or is related (same class,
    // base or derived) to the class of a component here (nothing changes).
    // A component of another entity leaves that one first.
    PResult addComponent(PComponent& component);
    // PE_INVALID_ARGUMENT for a component of another entity (nothing changes); else unlinks it
    // and clears its entity, 0.
    PResult removeComponent(PComponent& component);

    // Pushes, as PComponent objects in list order, the components whose class
    // is the named class or derives from it; their number. -1 (nothing
    // pushed) when the name is no component class of the global namespace.
    int pushInstancesToScriptContext(lua_State* state, const char* className) const;

    // After loading, over the entities and components of the list's cluster:
    // refuses (PE_CORRUPT_DATA, reported) a component list that runs longer than the
    // cluster has objects (one that comes round in a cycle) or that holds a
    // component of another entity, and a component that names an entity
    // whose list does not hold it.
    static PResult FixInstancesAfterLoading(PInstanceList* instanceList);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PComponent* m_firstComponent = nullptr;
    PWorldMatrix* m_worldMatrix = nullptr;
};

}  // namespace Plinth
