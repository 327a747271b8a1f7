// PScriptableComponent: the base of components that name a script and the
// entry point to call in it. Abstract; the shared post-load pass of
// components gives loaded ones their class.
#pragma once

#include "Gameplay/PlinthScriptObjects.h"
#include "PlinthString.h"
#include "Scene/PlinthComponent.h"

namespace Plinth::PGameplay
{

class alignas(16) PScriptableComponent : public PComponent
{
public:
    PScriptableComponent(const PScriptableComponent&) = delete;
    PScriptableComponent& operator=(const PScriptableComponent&) = default;

    static PResult FixInstancesAfterLoading(PInstanceList* instanceList)
    {
        return PComponent::FixInstancesAfterLoading(instanceList);
    }
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Laid out entry point first, as files store it.
    PString m_entryPoint;
    // Not owned.
    PScripting::PScript* m_script = nullptr;

protected:
    explicit PScriptableComponent(PClassDescriptor* componentType) : PComponent(componentType) {}
};

}  // namespace Plinth::PGameplay
