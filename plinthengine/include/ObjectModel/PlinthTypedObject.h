// PTypedObject: an object pointer with its class descriptor, the value that
// script-callable operations return when the static type of the result is only
// PBase (a newly created object, the asset behind a reference). On a script
// stack it is the object itself, typed by its class, or nil.
#pragma once

#include "ObjectModel/PlinthBase.h"

namespace Plinth
{

class PClassDescriptor;

class PTypedObject : public PBase
{
public:
    // {null, the descriptor of PBase}: what the class's construction builds.
    PTypedObject();
    PTypedObject(PBase* object, PClassDescriptor* classDescriptor)
        : m_object(object), m_classDescriptor(classDescriptor)
    {
    }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PBase* m_object;
    PClassDescriptor* m_classDescriptor;
};

}  // namespace Plinth
