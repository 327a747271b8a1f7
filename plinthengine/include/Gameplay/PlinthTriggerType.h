// PTriggerType: the kind of a trigger, a dynamic named semantic: types are
// found by name, letter case ignored, and a name not yet known makes a new
// type (at most 63 characters). The one built-in type is "UnsetTrigger".
#pragma once

#include <cstdint>

#include "PlinthNamedSemantic.h"

namespace Plinth::PGameplay
{

class PTriggerType : public PNamedSemanticDynamic<PTriggerType>
{
public:
    static constexpr const char* kSemanticName = "PTriggerType";

    // Registers the type (a refused one stays out of the registry);
    // createdOnDemand is 1 for types made by name look-up, 0 otherwise.
    PTriggerType(const char* name, uint32_t createdOnDemand)
        : PNamedSemanticDynamic<PTriggerType>(name, createdOnDemand)
    {
    }

    // "UnsetTrigger", built and registered on first use.
    static PTriggerType* GetUnsetTrigger();
    // The type object through which files store trigger types by name.
    static PNamedSemanticDescriptor* GetDescriptor();
};

}  // namespace Plinth::PGameplay
