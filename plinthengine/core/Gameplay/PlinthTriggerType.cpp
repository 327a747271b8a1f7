/*
 * Provides the shared "UnsetTrigger" type, created once on first use, and the named semantic
 * descriptor for trigger types.
 */
#include "Gameplay/PlinthTriggerType.h"

namespace Plinth::PGameplay
{

PTriggerType* PTriggerType::GetUnsetTrigger()
{
    static PTriggerType s_unsetTrigger("UnsetTrigger", 0);
    return &s_unsetTrigger;
}

PNamedSemanticDescriptor* PTriggerType::GetDescriptor()
{
    return PNamedSemanticDescriptorForDynamicType<PTriggerType>::getInstance();
}

}  // namespace Plinth::PGameplay
